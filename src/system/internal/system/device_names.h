// The names that Windows takes for devices wherever they stand in a folder: CON, PRN, AUX, NUL,
// COM1 to COM9 and LPT1 to LPT9, in any case. Used by the Windows file layer, which refuses a
// path that would reach a device only because of such a stem (aux.rec); pure, so it is tested
// on every system.
#pragma once

#include <string_view>

namespace recpack {

// Whether the path's last part is a device name followed by a dot and anything (an
// extension): Windows 10 and earlier open the device. A bare device name (NUL, CON) is a
// device on purpose and gives false, as do paths behind \\?\ or \\.\, which Windows takes
// literally.
bool namesADeviceByItsStem(std::string_view path);

}  // namespace recpack

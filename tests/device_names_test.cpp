// The names that Windows takes for devices by their stem, tested on every system.
#include "system/device_names.h"

#include <gtest/gtest.h>

namespace recpack {
namespace {

TEST(DeviceNames, AreTheReservedStemsWithAnExtensionInTheLastPart)
{
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"aux.rec", true},
        {"AUX.rec", true},
        {"com1.sdb", true},
        {"LPT9.a.b", true},
        {"nul .rec", true},
        {"out\\con.txt", true},
        {"C:prn.x", true},
        {"dir/Nul.", true},
        {"NUL", false},          // the device itself, on purpose
        {"con", false},
        {"com0.rec", false},
        {"com10.rec", false},
        {"auxiliary.rec", false},
        {"aux/song.rec", false},  // a folder's name is not opened as a device
        {"\\\\?\\C:\\aux.rec", false},
        {"\\\\.\\aux.rec", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesADeviceByItsStem(c.path), c.device) << c.path;
    }
}

}  // namespace
}  // namespace recpack

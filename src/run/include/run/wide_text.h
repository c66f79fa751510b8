// UTF-8 and the UTF-16 of Win32's wide calls, and paths in the form that takes more than 260
// characters. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace recpack {

std::string utf8Of(std::wstring_view wide);
std::wstring wideOf(std::string_view utf8);
// The path for CreateFileW and friends: absolute, with backslashes, behind the \\?\ prefix
// that lifts the 260-character limit; device names such as NUL stay as they are.
std::wstring widePathOf(std::string_view utf8Path);

}  // namespace recpack

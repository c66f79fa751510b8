#include "system/device_names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace recpack {
namespace {

bool isDeviceName(std::string_view stem)
{
    constexpr std::array<std::string_view, 4> kFixed = {"CON", "PRN", "AUX", "NUL"};
    const auto equalIgnoringCase = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // Converting to unsigned char keeps toupper defined for bytes above 127.
            return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
        });
    };
    if (std::any_of(kFixed.begin(), kFixed.end(), [&](std::string_view name) { return equalIgnoringCase(stem, name); })) {
        return true;
    }
    // COM and LPT match only with one digit from 1 to 9, so COM0 and LPT10 are not device names
    // here.
    return stem.size() == 4 && (equalIgnoringCase(stem.substr(0, 3), "COM") || equalIgnoringCase(stem.substr(0, 3), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool namesADeviceByItsStem(std::string_view path)
{
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        return false;
    }
    const std::size_t separator = path.find_last_of("/\\:");
    const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    // The first dot ends the stem, so aux.tar.gz gives aux.
    std::string_view stem = name.substr(0, dot);
    // Windows drops the spaces before the dot.
    while (stem.ends_with(' ')) {
        stem.remove_suffix(1);
    }
    return isDeviceName(stem);
}

}  // namespace recpack

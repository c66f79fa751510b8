// The option that names every module's output file.
#pragma once

#include <string_view>

namespace recpack::options {

inline constexpr std::string_view output = "-o";

}  // namespace recpack::options

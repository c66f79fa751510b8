// The option names that the programs' front ends themselves read, as typed on the command line.
// Each module's own options are declared with its packer.
#pragma once

#include <string_view>

namespace recpack::options {

inline constexpr std::string_view help = "-help";
inline constexpr std::string_view type = "-type";

}  // namespace recpack::options

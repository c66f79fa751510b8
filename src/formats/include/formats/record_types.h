// The names that choose a record type with -type, on both programs' command lines: recpack has
// one module and recpack-inspect one reader for each.
#pragma once

#include <string_view>

namespace recpack::record_types {

inline constexpr std::string_view midi = "midi";
inline constexpr std::string_view wave = "wave";
inline constexpr std::string_view tips = "tips";

inline constexpr std::string_view all[] = {midi, wave, tips};

}  // namespace recpack::record_types

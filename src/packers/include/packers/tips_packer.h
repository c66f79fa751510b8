// The tips module (-type tips): wraps a content file into a tips page record file.
#pragma once

#include "packers/output_option.h"

#include <string_view>

namespace recpack::options {

inline constexpr std::string_view content = "-content";
inline constexpr std::string_view next = "-next";
inline constexpr std::string_view prev = "-prev";
inline constexpr std::string_view status = "-status";
inline constexpr std::string_view menu = "-menu";
inline constexpr std::string_view done = "-done";
inline constexpr std::string_view nav = "-nav";
inline constexpr std::string_view base = "-base";

}  // namespace recpack::options

namespace recpack {

void checkTipsOptions();
void packTips();

}  // namespace recpack

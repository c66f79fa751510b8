// The wave module (-type wave): wraps a wave file into a sound database file.
#pragma once

#include "packers/output_option.h"

#include <string_view>

namespace recpack::options {

inline constexpr std::string_view file = "-file";

}  // namespace recpack::options

namespace recpack {

void checkWaveOptions();
void packWave();

}  // namespace recpack

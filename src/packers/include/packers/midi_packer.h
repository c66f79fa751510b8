// The midi module (-type midi): wraps a MIDI file into a MIDI song record file.
#pragma once

#include "packers/output_option.h"

#include <string_view>

namespace recpack::options {

inline constexpr std::string_view name = "-name";
inline constexpr std::string_view midFile = "-midFile";

}  // namespace recpack::options

namespace recpack {

void checkMidiOptions();
void packMidi();

}  // namespace recpack

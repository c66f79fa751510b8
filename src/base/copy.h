// Streaming an input behind the bytes already written to an output, in constant memory, by
// the kernel's own means where it offers them and by read and write where it does not; and
// measuring an input by reading it. Every failure ends the run through fatalError.
#pragma once

#include "base/files.h"

#include <cstdint>

namespace recpack {

// Appends the rest of the input to the output.
void copyToEnd(InputFile& input, OutputFile& output);
// Appends at most limit bytes of the input; returns how many were copied.
std::uint64_t copyAtMost(InputFile& input, OutputFile& output, std::uint64_t limit);
// Reads the input to its end and returns its length, or stops and returns as soon as the
// count exceeds limit.
std::uint64_t measureToEnd(InputFile& input, std::uint64_t limit);

}  // namespace recpack

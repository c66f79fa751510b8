// Streaming an input behind the bytes a packer has made, in constant memory: by the kernel's
// own means where it offers them and by read and write where it does not; and measuring an
// input by reading it. Every failure ends the run through fatalError.
#pragma once

#include "system/files.h"

#include <cstdint>
#include <string_view>

namespace recpack {

// Writes before, then the rest of the input, up to a read that gives nothing; returns how many
// of the input's bytes were copied. A small input goes in one write.
std::uint64_t copyToEnd(InputFile& input, OutputFile& output, std::string_view before = {});
// Writes before, then the input up to a read that gives nothing or up to limit bytes, whichever
// comes first; returns how many of the input's bytes were copied.
std::uint64_t copyAtMost(InputFile& input, OutputFile& output, std::uint64_t limit,
                         std::string_view before = {});
// A packer's course once its options are read and its prefix built: opens the output, then the
// input, refuses one file as both, writes the prefix and the input's bytes, refuses an input
// that changed meanwhile, and finishes the output. Every failure ends the run.
void writeRecordFile(std::string_view outputPath, std::string_view inputPath, std::string_view prefix);

// Reads the input to its end and returns its length, or stops and returns as soon as the
// count exceeds limit.
std::uint64_t measureToEnd(InputFile& input, std::uint64_t limit);

}  // namespace recpack

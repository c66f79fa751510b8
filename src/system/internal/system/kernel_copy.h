// The seam between the copy and the system's own ways to move file bytes without a copy
// through user space and to reserve a file's blocks. Linux has them (linux/kernel_copy.cpp);
// elsewhere, or when the build asks for plain POSIX (plain/kernel_copy.cpp), every call
// declines and the copy goes by read and write.
#pragma once

#include "system/files.h"

#include <cstdint>

namespace recpack::kernel {

// A hint: reserves blocks for the file's first size bytes, leaving its size as it is. Writing
// into reserved blocks is cheaper, and the blocks are released when the file is cut.
void reserveBlocks(OutputFile& output, std::uint64_t size);

// Whether the kernel moved the bytes, or declined and the caller must move them itself.
enum class Route { done, fallBack };

// Moves up to limit bytes from the input to the output, stopping early only at the input's
// end (done). Returns fallBack, with copied counting the bytes that did arrive, when either
// side declines; a read or write error ends the run.
Route moveAtMost(InputFile& input, OutputFile& output, std::uint64_t limit, std::uint64_t& copied);

}  // namespace recpack::kernel

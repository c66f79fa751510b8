// The plain POSIX side of the seam: nothing is reserved and nothing is moved by the kernel.
#include "base/kernel_copy.h"

namespace recpack::kernel {

void reserveBlocks(OutputFile& /*output*/, std::uint64_t /*size*/) {}

Route moveAtMost(InputFile& /*input*/, OutputFile& /*output*/, std::uint64_t /*limit*/,
                 std::uint64_t& /*copied*/)
{
    return Route::fallBack;
}

}  // namespace recpack::kernel

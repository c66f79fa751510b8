// The plain side of the seam, for every system: nothing is reserved and nothing is moved by the kernel.
#include "system/kernel_copy.h"

namespace recpack::kernel {

void reserveBlocks(OutputFile& /*output*/, std::uint64_t /*size*/) {}

Route moveAtMost(InputFile& /*input*/, OutputFile& /*output*/, std::uint64_t /*limit*/,
                 std::uint64_t& /*copied*/)
{
    return Route::fallBack;
}

}  // namespace recpack::kernel

// The POSIX side of the shared cleanup (system/output_ending.h): the output state it works on.
// The primitives (posix/output_guard.cpp) are safe in a signal handler, and work only on the
// state's plain values through the table of calls.
#pragma once

#include "system/output_ending.h"
#include "system/output_guard.h"

#include <cstdint>
#include <sys/stat.h>

namespace recpack {

using SystemOutput = OutputState;

// One cleanup under way: the output, and the file found as it was looked at.
struct UnfinishedOutput {
    const OutputState& output;
    struct stat found {};
};

// Whether a status is of the given file: the same device and inode.
inline bool sameInode(const struct stat& status, const FileIdentity& file)
{
    return static_cast<std::uint64_t>(status.st_dev) == file.device &&
           static_cast<std::uint64_t>(status.st_ino) == file.inode;
}

}  // namespace recpack

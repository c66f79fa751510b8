// Renames that never replace what stands at the new name, and the exchange of two names, as
// the output file needs them to put a file in place without clobbering another run's. All are
// safe to call from a signal handler. Used by the POSIX output file and its signal guard.
#pragma once

#include <cerrno>

namespace recpack {

// Renames from to to unless to exists (errno EEXIST). Where the system or the file system
// cannot tell, false with errno ENOSYS or EINVAL.
bool renameWithoutReplacing(const char* from, const char* to);

// Swaps the files at the two names; both must exist. Where the system or the file system
// cannot, false with errno ENOSYS or EINVAL.
bool exchangeNames(const char* first, const char* second);

// Whether a failure of the two above means only that the system cannot do it.
inline bool cannotRenameSo(int error)
{
    return error == EINVAL || error == ENOSYS;
}

}  // namespace recpack

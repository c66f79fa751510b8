// Renames that never replace what stands at the new name, and the exchange of two names, in
// one folder, as the output file needs them to put a file in place without clobbering another
// run's. Both are safe to call from a signal handler. Used through the output's system calls.
#pragma once

#include <cerrno>

namespace recpack {

// Renames from to to within the folder unless to exists (errno EEXIST); 0 or -1 with errno.
// Where the system or the file system cannot tell, -1 with errno ENOSYS or EINVAL.
int renameWithoutReplacing(int folder, const char* from, const char* to);

// Swaps the files at the two names in the folder; both must exist. Where the system or the
// file system cannot, -1 with errno ENOSYS or EINVAL.
int exchangeNames(int folder, const char* first, const char* second);

// Whether a failure of the two above means only that the system cannot do it.
inline bool cannotRenameSo(int error)
{
    return error == EINVAL || error == ENOSYS;
}

}  // namespace recpack

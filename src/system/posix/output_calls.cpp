/*
 * Builds the table of system calls that the output code goes through. Each name call is pinned to
 * one folder descriptor at both ends. outputCalls starts as that table and can be changed, while
 * systemOutputCalls keeps returning the system one.
 */
#include "system/output_calls.h"

#include "system/renames.h"
#include "system/temporary_name.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recpack {
namespace {

int openAt(int folder, const char* name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags, mode);
}

int linkAt(int folder, const char* from, const char* to)
{
    return ::linkat(folder, from, folder, to, 0);
}

int renameAt(int folder, const char* from, const char* to)
{
    return ::renameat(folder, from, folder, to);
}

int unlinkAt(int folder, const char* name)
{
    return ::unlinkat(folder, name, 0);
}

int statusAt(int folder, const char* name, struct stat* status)
{
    // AT_SYMLINK_NOFOLLOW reports a link at the name as a link rather than as its target.
    return ::fstatat(folder, name, status, AT_SYMLINK_NOFOLLOW);
}

const OutputCalls kSystemCalls{
    openAt,     renameWithoutReplacing, exchangeNames, linkAt,  renameAt, unlinkAt,
    ::close,    ::ftruncate,            ::futimens,    ::fchmod, ::flock,  ::fstat,
    statusAt,   systemWaitClock().milliseconds,        systemWaitClock().pause,
};

}  // namespace

int controlFile(int fd, int command, int argument)
{
    return ::fcntl(fd, command, argument);
}

OutputCalls outputCalls = kSystemCalls;

const OutputCalls& systemOutputCalls()
{
    return kSystemCalls;
}

}  // namespace recpack

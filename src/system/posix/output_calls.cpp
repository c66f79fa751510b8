#include "system/output_calls.h"

#include "system/renames.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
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
    return ::fstatat(folder, name, status, AT_SYMLINK_NOFOLLOW);
}

std::int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pauseFor(std::int64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

constexpr OutputCalls kSystemCalls{
    openAt,    renameWithoutReplacing, exchangeNames, linkAt,   renameAt, unlinkAt,           ::close, ::ftruncate,
    ::futimens, ::fchmod,              ::flock,       ::fstat,  statusAt, steadyMilliseconds, pauseFor,
};

}  // namespace

OutputCalls outputCalls = kSystemCalls;

const OutputCalls& systemOutputCalls()
{
    return kSystemCalls;
}

}  // namespace recpack

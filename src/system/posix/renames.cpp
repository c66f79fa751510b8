// Systems without Linux's renameat2: the output file falls back on what plain POSIX offers.
#include "system/renames.h"

#include <cerrno>

namespace recpack {

bool renameWithoutReplacing(const char* /*from*/, const char* /*to*/)
{
    errno = ENOSYS;
    return false;
}

bool exchangeNames(const char* /*first*/, const char* /*second*/)
{
    errno = ENOSYS;
    return false;
}

}  // namespace recpack

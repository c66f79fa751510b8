// Systems without Linux's renameat2: the output file falls back on what plain POSIX offers.
#include "system/renames.h"

namespace recpack {

int renameWithoutReplacing(int /*folder*/, const char* /*from*/, const char* /*to*/)
{
    errno = ENOSYS;
    return -1;
}

int exchangeNames(int /*folder*/, const char* /*first*/, const char* /*second*/)
{
    errno = ENOSYS;
    return -1;
}

}  // namespace recpack

// Linux's renameat2, which renames without replacing and exchanges in one step.
#include "system/renames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace recpack {

bool renameWithoutReplacing(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

bool exchangeNames(const char* first, const char* second)
{
    return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0;
}

}  // namespace recpack

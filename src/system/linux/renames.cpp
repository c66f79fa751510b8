// Linux's renameat2, which renames without replacing and exchanges in one step.
#include "system/renames.h"

#include <cstdio>
#include <fcntl.h>

namespace recpack {

int renameWithoutReplacing(int folder, const char* from, const char* to)
{
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
}

int exchangeNames(int folder, const char* first, const char* second)
{
    return ::renameat2(folder, first, folder, second, RENAME_EXCHANGE);
}

}  // namespace recpack

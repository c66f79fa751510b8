/*
 * Turns error codes into text through strerror. On Windows, lastErrorText maps some GetLastError
 * codes onto the nearest errno value, so that both systems word a failure alike.
 */
#include "system/error_text.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace recpack {

std::string errorText(int error)
{
    return std::strerror(error);
}

#ifdef _WIN32
std::string lastErrorText()
{
    switch (::GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return errorText(ENOSPC);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return errorText(EACCES);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return errorText(ENOENT);
    case ERROR_WRITE_PROTECT:
        return errorText(EROFS);
    case ERROR_NOT_SAME_DEVICE:
        return errorText(EXDEV);
    // Every other code reads as a general input/output error.
    default:
        return errorText(EIO);
    }
}
#endif

}  // namespace recpack

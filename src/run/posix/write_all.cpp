/*
 * Writes a whole buffer to a POSIX descriptor, looping over short writes and retrying ones cut off
 * by a signal; false reports a failure, with errno telling which.
 */
#include "run/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace recpack {

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            // Nothing taken and no error: the device has no room.
            errno = ENOSPC;
            return false;
        }
        next += written;
        // Here written is positive and at most size, so the subtraction cannot wrap.
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace recpack

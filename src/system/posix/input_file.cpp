// The POSIX side of the input file and of a file's status.
#include "system/input_file.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/error_text.h"
#include "system/stat_status.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace recpack {
namespace {

// NativeFile holds the descriptor itself, so the cast only changes its type.
int descriptor(NativeFile file)
{
    return static_cast<int>(file);
}

// Checks each file type macro in turn; a mode that none of them matches gives other.
FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode)) {
        return FileKind::regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::directory;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::pipe;
    }
    if (S_ISSOCK(mode)) {
        return FileKind::socket;
    }
    if (S_ISCHR(mode)) {
        return FileKind::characterDevice;
    }
    if (S_ISBLK(mode)) {
        return FileKind::blockDevice;
    }
    return FileKind::other;
}

#if defined(__APPLE__)
// macOS names the modification time st_mtimespec; the other systems here use st_mtim.
const struct timespec& modified(const struct stat& status)
{
    return status.st_mtimespec;
}
#else
const struct timespec& modified(const struct stat& status)
{
    return status.st_mtim;
}
#endif

}  // namespace

FileStatus statusFrom(const struct stat& status)
{
    // Seconds are widened to 64 bits before the multiply, so a 32-bit time_t cannot overflow: 2 s
    // and 500 ns give 2000000500.
    return {
        .kind = kindOf(status.st_mode),
        .size = static_cast<std::uint64_t>(status.st_size),
        .volume = static_cast<std::uint64_t>(status.st_dev),
        .index = static_cast<std::uint64_t>(status.st_ino),
        .device = static_cast<std::uint64_t>(status.st_rdev),
        .modifiedNanoseconds = static_cast<std::int64_t>(modified(status).tv_sec) * 1000000000 +
                               static_cast<std::int64_t>(modified(status).tv_nsec),
        .links = static_cast<std::uint64_t>(status.st_nlink),
    };
}

FileStatus statusOf(NativeFile file)
{
    struct stat status {};
    if (::fstat(descriptor(file), &status) != 0) {
        // A failed fstat gives the default status, which callers treat as kind other.
        return {};
    }
    return statusFrom(status);
}

void closeFile(NativeFile file)
{
    ::close(descriptor(file));
}

std::size_t InputFile::read(void* buffer, std::size_t size)
{
    // Retries when a signal interrupts the call; returns what one read gives, possibly fewer bytes
    // than asked, and zero at end of input.
    for (;;) {
        const ssize_t count = ::read(descriptor(file_), buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            fatalError(messages::cannotRead(path_, errorText(errno)));
        }
    }
}

std::size_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size)
{
    // pread leaves the file position alone; each pass asks for the rest at offset plus what is
    // filled, so asking 100 bytes with 30 left returns 30.
    auto* next = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got =
            ::pread(descriptor(file_), next + filled, size - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fatalError(messages::cannotRead(path_, errorText(errno)));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void InputFile::seek(std::uint64_t offset)
{
    // Ends the run on failure, as reads do.
    if (::lseek(descriptor(file_), static_cast<off_t>(offset), SEEK_SET) < 0) {
        fatalError(messages::cannotRead(path_, errorText(errno)));
    }
}

}  // namespace recpack

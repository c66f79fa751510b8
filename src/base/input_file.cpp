/*
 * Implements InputFile, which owns a descriptor together with its path and the fstat taken at
 * opening. Reads retry on EINTR; other failures end the run through fatalError naming the path. A
 * move hands the descriptor over and leaves -1 behind, so only one object closes it.
 */
#include "base/input_file.h"

#include "base/fatal_error.h"
#include "base/messages.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace recpack {
namespace {

#if defined(__APPLE__)
// Apple's stat calls the modification time st_mtimespec; elsewhere it is st_mtim.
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

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), status_(other.status_)
{
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    // Guards against a self-move, which would otherwise close the descriptor it keeps.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        status_ = other.status_;
    }
    return *this;
}

InputFile::~InputFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t InputFile::read(void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            fatalError(messages::cannotRead(path_));
        }
    }
}

std::size_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size)
{
    auto* next = static_cast<char*>(buffer);
    std::size_t filled = 0;
    // pread may return short; a 0 stops at the end, so 10 bytes asked at offset 95 of a 100-byte
    // file give 5.
    while (filled < size) {
        const ssize_t got = ::pread(fd_, next + filled, size - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fatalError(messages::cannotRead(path_));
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
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        fatalError(messages::cannotRead(path_));
    }
}

std::uint64_t InputFile::size() const
{
    return isRegular() ? static_cast<std::uint64_t>(status_.st_size) : 0;
}

bool InputFile::changedSinceOpened() const
{
    struct stat now {};
    // A failed fstat counts as changed, so the input is refused rather than trusted.
    if (::fstat(fd_, &now) != 0) {
        return true;
    }
    return now.st_size != status_.st_size || modified(now).tv_sec != modified(status_).tv_sec ||
           modified(now).tv_nsec != modified(status_).tv_nsec;
}

bool InputFile::isSameFileAs(const struct stat& other) const
{
    // Two block device nodes are one device when st_rdev matches; anything else compares device
    // and inode.
    if (S_ISBLK(status_.st_mode) && S_ISBLK(other.st_mode)) {
        return status_.st_rdev == other.st_rdev;
    }
    return status_.st_dev == other.st_dev && status_.st_ino == other.st_ino;
}

void InputFile::close()
{
    // Nothing was written through it, so a failed close loses nothing.
    ::close(fd_);
    // Setting -1 keeps the destructor from closing the number again.
    fd_ = -1;
}

}  // namespace recpack

#include "base/files.h"

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/write_all.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recpack {

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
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

bool InputFile::isRegular() const
{
    struct stat status {};
    return ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
}

std::uint64_t InputFile::size() const
{
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void InputFile::close()
{
    // Nothing was written through it, so a failed close loses nothing.
    ::close(fd_);
    fd_ = -1;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void OutputFile::write(std::string_view bytes)
{
    if (!writeAll(fd_, bytes.data(), bytes.size())) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::close()
{
    const int descriptor = fd_;
    fd_ = -1;
    // On Linux the descriptor is released even when close reports EINTR.
    if (::close(descriptor) != 0 && errno != EINTR) {
        fatalError(messages::cannotWrite(path_));
    }
}

void refuseSameFile(std::string_view inputPath, std::string_view outputPath)
{
    const std::string input(inputPath);
    const std::string output(outputPath);
    struct stat inputStatus {};
    struct stat outputStatus {};
    if (::stat(input.c_str(), &inputStatus) != 0 || ::stat(output.c_str(), &outputStatus) != 0) {
        return;
    }
    if (S_ISREG(inputStatus.st_mode) && S_ISREG(outputStatus.st_mode) &&
        inputStatus.st_dev == outputStatus.st_dev && inputStatus.st_ino == outputStatus.st_ino) {
        fatalError(messages::sameFile(inputPath, outputPath));
    }
}

OutputFile openOutputFile(std::string_view path)
{
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fatalError(messages::cannotOpenForOutput(path));
    }
    return OutputFile(fd, path);
}

InputFile openInputFile(std::string_view path)
{
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fatalError(messages::cannotOpenForInput(path));
    }
    InputFile input(fd, path);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        fatalError(messages::cannotOpenForInput(path));
    }
    return input;
}

bool atEnd(InputFile& input)
{
    char probe = 0;
    return input.read(&probe, 1) == 0;
}

}  // namespace recpack

#include "base/files.h"

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/write_all.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace recpack {
namespace {

// The regular output that a signal must leave empty, or -1.
volatile std::sig_atomic_t outputToEmpty = -1;

extern "C" void emptyOutputAndDie(int signal)
{
    const int fd = outputToEmpty;
    if (fd >= 0) {
        (void)::ftruncate(fd, 0);
    }
    // Raised again with its default action, the signal ends the process as it would have.
    (void)std::signal(signal, SIG_DFL);
    (void)::raise(signal);
}

// From here on, an interrupting signal empties the output before it ends the process, and a
// file-size limit makes a write fail (reported like any failed write) instead of killing.
void guardOutput(int fd)
{
    static bool installed = false;
    if (!installed) {
        struct sigaction action {};
        action.sa_handler = emptyOutputAndDie;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            (void)::sigaction(signal, &action, nullptr);
        }
        (void)std::signal(SIGXFSZ, SIG_IGN);
        installed = true;
    }
    outputToEmpty = fd;
}

void unguardOutput()
{
    outputToEmpty = -1;
}

// Waits for the other runs that write this file to finish. A file system without locks
// still gets its output: the lock only orders concurrent runs.
void lockForTheRun(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

#if defined(__APPLE__)
const struct timespec& modified(const struct stat& status)
{
    return status.st_mtimespec;
}
const struct timespec& changed(const struct stat& status)
{
    return status.st_ctimespec;
}
#else
const struct timespec& modified(const struct stat& status)
{
    return status.st_mtim;
}
const struct timespec& changed(const struct stat& status)
{
    return status.st_ctim;
}
#endif

// Whether two statuses are of one file, whatever names or links led to it.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameTimes(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), status_(other.status_)
{
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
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
    if (::fstat(fd_, &now) != 0) {
        return true;
    }
    return now.st_size != status_.st_size || !sameTimes(modified(now), modified(status_)) ||
           !sameTimes(changed(now), changed(status_));
}

void InputFile::close()
{
    // Nothing was written through it, so a failed close loses nothing.
    ::close(fd_);
    fd_ = -1;
}

OutputFile::OutputFile(int fd, std::string_view path, const struct stat& status)
    : fd_(fd), path_(path), status_(status), regular_(S_ISREG(status.st_mode))
{
    if (regular_) {
        lockForTheRun(fd_);
        guardOutput(fd_);
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), status_(other.status_),
      regular_(other.regular_), written_(other.written_)
{
}

OutputFile::~OutputFile()
{
    if (fd_ < 0) {
        return;
    }
    if (regular_) {
        (void)::ftruncate(fd_, 0);
        unguardOutput();
    }
    ::close(fd_);
}

void OutputFile::write(std::string_view bytes)
{
    if (!writeAll(fd_, bytes.data(), bytes.size())) {
        fatalError(messages::cannotWrite(path_));
    }
    written_ += bytes.size();
}

void OutputFile::finish()
{
    if (regular_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        fatalError(messages::cannotWrite(path_));
    }
    unguardOutput();
    const int descriptor = std::exchange(fd_, -1);
    // On Linux the descriptor is released even when close reports EINTR.
    if (::close(descriptor) != 0 && errno != EINTR) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::leaveAlone()
{
    if (regular_) {
        unguardOutput();
        regular_ = false;
    }
}

void refuseSameFile(const InputFile& input, OutputFile& output)
{
    if (!input.isRegular() || !output.isRegular()) {
        return;
    }
    if (sameFile(output.status(), input.status())) {
        output.leaveAlone();
        fatalError(messages::sameFile(input.path(), output.path()));
    }
}

OutputFile openOutputFile(std::string_view path)
{
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fatalError(messages::cannotOpenForOutput(path));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        fatalError(messages::cannotOpenForOutput(path));
    }
    return {fd, path, status};
}

InputFile openInputFile(std::string_view path, InputUse use)
{
    const std::string name(path);
    const int flags = O_RDONLY | O_CLOEXEC | (use == InputUse::measure ? O_NONBLOCK : 0);
    const int fd = ::open(name.c_str(), flags);
    if (fd < 0) {
        fatalError(messages::cannotOpenForInput(path));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        fatalError(messages::cannotOpenForInput(path));
    }
    InputFile input(fd, path, status);
    // A device read for measuring must wait for its bytes like any other input.
    if (use == InputUse::measure && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        (void)::fcntl(fd, F_SETFL, O_RDONLY);
    }
    return input;
}

bool isStandardOutput(const OutputFile& output)
{
    struct stat standardOutput {};
    return ::fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(standardOutput, output.status());
}

bool atEnd(InputFile& input)
{
    char probe = 0;
    return input.read(&probe, 1) == 0;
}

}  // namespace recpack

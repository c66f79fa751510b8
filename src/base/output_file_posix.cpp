#include "base/output_file.h"

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/output_guard.h"
#include "base/write_all.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace recpack {
namespace {

// How long a run waits for a lock that another program holds on an output written in place.
constexpr auto kLockWait = std::chrono::seconds(3);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

// The longest file name most file systems take.
constexpr std::size_t kMaxNameBytes = 255;

int descriptor(NativeFile file)
{
    return static_cast<int>(file);
}

void closeDescriptor(NativeFile file)
{
    ::close(descriptor(file));
}

[[noreturn]] void cannotOpen(std::string_view path)
{
    fatalError(messages::cannotOpenForOutput(path));
}

// The name under which the output is written: hidden, in the output's own folder, with the
// process's number and no record-like ending, so that no glob of records takes it in.
std::string temporaryPathFor(const std::string& realPath)
{
    const std::size_t slash = realPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : realPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? realPath : realPath.substr(slash + 1);
    const std::string ending = ".recpack-" + std::to_string(::getpid()) + ".tmp";
    return folder + "." + name.substr(0, kMaxNameBytes - 1 - ending.size()) + ending;
}

// Creates the output under its temporary name; -1 when the folder refuses.
int createTemporary(const std::string& temporaryPath)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporaryPath.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left by a run that was killed and had this process's number.
        (void)::unlink(temporaryPath.c_str());
        fd = ::open(temporaryPath.c_str(), flags, 0666);
    }
    return fd;
}

// Waits a bounded time for other programs' locks on an output that is written in place; a
// failure ends the run. The lock is what keeps concurrent runs from mixing their bytes there,
// so a file system that refuses locks cannot have such an output.
void lockInPlace(int fd, std::string_view path)
{
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            fatalError(messages::cannotLock(path));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            fatalError(messages::outputLocked(path));
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

FileStatus statusOrFail(int fd, std::string_view path)
{
    const FileStatus status = statusOf(fd);
    if (status.kind == FileKind::other) {
        ::close(fd);
        cannotOpen(path);
    }
    return status;
}

// The path of the file itself that a symbolic link leads to, when it can be named: not for a
// link that names no file yet, nor for a file that has no name any more (an output that
// standard output was redirected to and that was then removed).
std::string resolvedPath(const std::string& link, const FileStatus& status)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(link.c_str(), nullptr), &std::free);
    struct stat named {};
    if (!resolved || ::stat(resolved.get(), &named) != 0 || named.st_dev != status.volume ||
        named.st_ino != status.index) {
        return {};
    }
    return resolved.get();
}

// An output reached through a symbolic link: the file it names is the one written, in that
// file's folder; where that file has no name, or none yet, it is written in place.
OutputFile openThroughLink(std::string_view path, const std::string& link)
{
    const int fd = ::open(link.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        cannotOpen(path);
    }
    const FileStatus status = statusOrFail(fd, path);
    if (status.kind != FileKind::regular) {
        return {fd, path, status, OutputFile::Route::stream};
    }
    std::string target = resolvedPath(link, status);
    if (!target.empty()) {
        std::string temporaryPath = temporaryPathFor(target);
        return {fd, path, status, OutputFile::Route::renamedAway, std::move(target), std::move(temporaryPath)};
    }
    OutputFile output(fd, path, status, OutputFile::Route::inPlace, link);
    output.writeInPlace();
    return output;
}

}  // namespace

OutputFile::OutputFile(NativeFile file, std::string_view path, const FileStatus& status, Route route,
                       std::string realPath, std::string temporaryPath)
    : fd_(file), path_(path), status_(status), route_(route), realPath_(std::move(realPath)),
      temporaryPath_(std::move(temporaryPath))
{
    if (route_ == Route::stream) {
        return;
    }
    // An existing file is guarded from when it is taken away: until then it may be another
    // run's.
    guardOutput(route_ == Route::renamedAway ? -1 : descriptor(fd_), temporaryPath_, realPath_);
    if (route_ == Route::created) {
        takenAway_ = true;
        guardRenaming(true);
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, kNoFile)), path_(std::move(other.path_)), status_(other.status_),
      route_(other.route_), realPath_(std::move(other.realPath_)),
      temporaryPath_(std::move(other.temporaryPath_)), takenAway_(other.takenAway_)
{
}

OutputFile::~OutputFile()
{
    if (fd_ == kNoFile) {
        return;
    }
    if (route_ != Route::stream) {
        leaveEmptyAndOld();
        unguardOutput();
    }
    ::close(descriptor(fd_));
}

void OutputFile::leaveEmptyAndOld()
{
    if (route_ == Route::renamedAway && !takenAway_) {
        // Not written yet, and perhaps being written by another run: only the file that is
        // still at the path, and is this run's, is emptied.
        guardRenaming(true);
        if (::rename(realPath_.c_str(), temporaryPath_.c_str()) == 0) {
            if (movedThisFile()) {
                emptyAndDate(descriptor(fd_));
            }
            (void)::rename(temporaryPath_.c_str(), realPath_.c_str());
        } else if (errno != ENOENT) {
            emptyAndDate(descriptor(fd_));
        }
        guardRenaming(false);
        return;
    }
    emptyAndDate(descriptor(fd_));
    if (takenAway_) {
        (void)::rename(temporaryPath_.c_str(), realPath_.c_str());
        takenAway_ = false;
    }
}

// Renames the existing output to the temporary name before its first byte changes. Until the
// rename is known to have moved this run's file, a signal only puts back what was moved.
void OutputFile::takeTheFileAway()
{
    guardDescriptor(-1);
    guardRenaming(true);
    if (::rename(realPath_.c_str(), temporaryPath_.c_str()) != 0) {
        guardRenaming(false);
        if (errno != ENOENT) {
            // The folder may not be written, but the file may.
            writeInPlace();
            return;
        }
        // Another run took the file away since this one opened it: this run makes it anew.
        route_ = Route::stream;
        const int fd = createTemporary(temporaryPath_);
        if (fd < 0) {
            fatalError(messages::cannotWrite(path_));
        }
        closeDescriptor(std::exchange(fd_, fd));
        route_ = Route::created;
    } else if (!movedThisFile()) {
        // Another run put a finished record at the path since this one opened the file; that
        // record is what now stands under the temporary name, and it is overwritten.
        const int fd = ::open(temporaryPath_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        const FileStatus found = fd < 0 ? FileStatus{} : statusOf(fd);
        if (found.kind != FileKind::regular) {
            if (fd >= 0) {
                ::close(fd);
            }
            (void)::rename(temporaryPath_.c_str(), realPath_.c_str());
            route_ = Route::stream;
            fatalError(messages::cannotWrite(path_));
        }
        closeDescriptor(std::exchange(fd_, fd));
        status_ = found;
    }
    takenAway_ = true;
    guardRenaming(true);
    guardDescriptor(descriptor(fd_));
}

bool OutputFile::movedThisFile() const
{
    struct stat moved {};
    return ::stat(temporaryPath_.c_str(), &moved) == 0 && static_cast<std::uint64_t>(moved.st_dev) == status_.volume &&
           static_cast<std::uint64_t>(moved.st_ino) == status_.index;
}

void OutputFile::writeInPlace()
{
    // Until the lock is held, the file may be another program's: neither a failure nor a
    // signal may touch it.
    unguardOutput();
    route_ = Route::stream;
    lockInPlace(descriptor(fd_), path_);
    route_ = Route::inPlace;
    guardOutput(descriptor(fd_), temporaryPath_, realPath_);
}

NativeFile OutputFile::descriptorForWriting()
{
    if (route_ == Route::renamedAway && !takenAway_) {
        takeTheFileAway();
    }
    return fd_;
}

void OutputFile::write(std::string_view bytes)
{
    if (!writeAll(descriptor(descriptorForWriting()), bytes.data(), bytes.size())) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::startOver()
{
    if (::lseek(descriptor(descriptorForWriting()), 0, SEEK_SET) != 0) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::finish()
{
    if (route_ == Route::stream) {
        const int closing = descriptor(std::exchange(fd_, kNoFile));
        // On Linux the descriptor is released even when close reports EINTR.
        if (::close(closing) != 0 && errno != EINTR) {
            fatalError(messages::cannotWrite(path_));
        }
        return;
    }
    const off_t written = ::lseek(descriptor(descriptorForWriting()), 0, SEEK_CUR);
    if (written < 0 || ::ftruncate(descriptor(fd_), written) != 0) {
        fatalError(messages::cannotWrite(path_));
    }
    if (takenAway_) {
        if (::rename(temporaryPath_.c_str(), realPath_.c_str()) != 0) {
            fatalError(messages::cannotWrite(path_));
        }
        takenAway_ = false;
        guardRenaming(false);
    }
    unguardOutput();
    const int closing = descriptor(std::exchange(fd_, kNoFile));
    if (::close(closing) != 0 && errno != EINTR) {
        // A file system may report a lost write only now: the record is not whole.
        emptyAndDate(realPath_);
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::leaveAlone()
{
    if (route_ != Route::stream) {
        unguardOutput();
        route_ = Route::stream;
    }
}

OutputFile openOutputFile(std::string_view path)
{
    const std::string name(path);
    if (name.empty() || name.back() == '/') {
        cannotOpen(path);
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && (errno == ELOOP || errno == EMLINK)) {
        return openThroughLink(path, name);
    }
    if (fd < 0 && errno == ENOENT) {
        std::string temporaryPath = temporaryPathFor(name);
        const int created = createTemporary(temporaryPath);
        if (created < 0) {
            cannotOpen(path);
        }
        const FileStatus status = statusOrFail(created, path);
        return {created, path, status, OutputFile::Route::created, name, std::move(temporaryPath)};
    }
    if (fd < 0) {
        cannotOpen(path);
    }
    const FileStatus status = statusOrFail(fd, path);
    if (status.kind != FileKind::regular) {
        return {fd, path, status, OutputFile::Route::stream};
    }
    std::string temporaryPath = temporaryPathFor(name);
    return {fd, path, status, OutputFile::Route::renamedAway, name, std::move(temporaryPath)};
}

}  // namespace recpack

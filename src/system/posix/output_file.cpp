#include "system/output_file.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/write_all.h"
#include "system/output_guard.h"
#include "system/renames.h"
#include "system/temporary_name.h"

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

// How many taken temporary names a run passes over before it gives up.
constexpr int kNameAttempts = 100;

CloseCall closeOutput = ::close;

int descriptor(NativeFile file)
{
    return static_cast<int>(file);
}

[[noreturn]] void cannotOpen(std::string_view path)
{
    fatalError(messages::cannotOpenForOutput(path));
}

std::string newTemporaryPath(const std::string& realPath)
{
    const std::size_t slash = realPath.rfind('/');
    if (slash == std::string::npos) {
        return temporaryPathFor("", realPath);
    }
    return temporaryPathFor(std::string_view(realPath).substr(0, slash + 1),
                            std::string_view(realPath).substr(slash + 1));
}

// Creates a file of this run's own under a new temporary name beside realPath, passing over
// names that are taken, whatever took them; -1 with errno when the folder refuses.
int createTemporary(const std::string& realPath, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = newTemporaryPath(realPath);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporaryPath = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Whether the folder refuses this run a name of its own: then the file is written in place.
bool folderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY;
}

bool isFile(const std::string& path, const FileStatus& file)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == file.volume &&
           static_cast<std::uint64_t>(status.st_ino) == file.index;
}

// Renames realPath to temporaryPath, replacing at most a file of this run's own that it first
// puts there where the system cannot rename without replacing. Sets moved, or gives errno.
bool moveAway(const std::string& realPath, const std::string& temporaryPath, int& placeholder)
{
    if (renameWithoutReplacing(realPath.c_str(), temporaryPath.c_str())) {
        return true;
    }
    if (!cannotRenameSo(errno)) {
        return false;
    }
    placeholder = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (placeholder < 0) {
        return false;
    }
    return ::rename(realPath.c_str(), temporaryPath.c_str()) == 0;
}

// Puts a finished record that another run had put at the path back where it was taken from,
// replacing nothing. Where a newer record stands there by now, the one taken is dropped:
// that newer record's rename would have replaced it just so.
void putBack(const std::string& temporaryPath, const std::string& realPath)
{
    if (renameWithoutReplacing(temporaryPath.c_str(), realPath.c_str())) {
        return;
    }
    if (cannotRenameSo(errno) && ::link(temporaryPath.c_str(), realPath.c_str()) != 0 && errno != EEXIST) {
        return;
    }
    (void)::unlink(temporaryPath.c_str());
}

// Puts a finished file at a path where a file stands, replacing it as rename() would, but in
// three steps: what stands there is moved aside, the new file takes the free name, and the
// name aside is removed. Renamed over another file, the new file's data would first be
// written out (ext4 does so to guard against a crash), which costs more than a small run.
// A kill between the steps leaves nothing at the path.
bool publishOver(const std::string& temporaryPath, const std::string& realPath)
{
    const std::string aside = newTemporaryPath(realPath);
    if (!renameWithoutReplacing(realPath.c_str(), aside.c_str())) {
        // Nothing stands there any more, the name aside is taken, or the system cannot tell.
        return ::rename(temporaryPath.c_str(), realPath.c_str()) == 0;
    }
    struct stat status {};
    if (::lstat(aside.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        // A folder, which rename() would not replace either.
        putBack(aside, realPath);
        return ::rename(temporaryPath.c_str(), realPath.c_str()) == 0;
    }
    const bool put = renameWithoutReplacing(temporaryPath.c_str(), realPath.c_str()) ||
                     (errno == EEXIST && ::rename(temporaryPath.c_str(), realPath.c_str()) == 0);
    if (!put) {
        putBack(aside, realPath);
        return false;
    }
    (void)::unlink(aside.c_str());
    return true;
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
// file that has no name any more (an output that standard output was redirected to and that
// was then removed).
std::string resolvedPath(const std::string& link, const FileStatus& status)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(link.c_str(), nullptr), &std::free);
    if (!resolved || !isFile(resolved.get(), status)) {
        return {};
    }
    return resolved.get();
}

// A new output, made under a temporary name beside name and renamed to it once whole.
OutputFile openNewOutput(std::string_view path, const std::string& name)
{
    const HeldSignals held;
    std::string temporaryPath;
    const int created = createTemporary(name, temporaryPath);
    if (created < 0) {
        cannotOpen(path);
    }
    const FileStatus status = statusOf(created);
    if (status.kind != FileKind::regular) {
        (void)::unlink(temporaryPath.c_str());
        ::close(created);
        cannotOpen(path);
    }
    return {created, path, status, OutputFile::Kind::regular, OutputFile::Stage::takenAway, name,
            std::move(temporaryPath)};
}

// As many symbolic links as the kernel follows in one path.
constexpr int kLinkHops = 40;

// Where a chain of symbolic links from link ends at a name that nothing stands at: that name;
// empty where the chain ends at a file, or cannot be followed.
std::string danglingTarget(const std::string& link)
{
    std::string current = link;
    for (int hop = 0; hop < kLinkHops; ++hop) {
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) == target.size()) {
            return {};
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = current.rfind('/');
        if (target.front() != '/' && slash != std::string::npos) {
            // Relative to the folder of the link that gives it.
            target.insert(0, current, 0, slash + 1);
        }
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0) {
            return errno == ENOENT ? target : std::string{};
        }
        if (!S_ISLNK(status.st_mode)) {
            return {};
        }
        current = std::move(target);
    }
    return {};
}

// An output reached through a symbolic link: the file it names is the one written, in that
// file's folder; where that file has no name, it is written in place. A link to a name that
// nothing stands at gives a new output there, made as any new output is: nothing is created
// through the link before the record is whole.
OutputFile openThroughLink(std::string_view path, const std::string& link)
{
    int fd = ::open(link.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const std::string target = danglingTarget(link);
        if (!target.empty()) {
            return openNewOutput(path, target);
        }
        // Made meanwhile, or not a dangling link after all.
        fd = ::open(link.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        cannotOpen(path);
    }
    const FileStatus status = statusOrFail(fd, path);
    if (status.kind != FileKind::regular) {
        return {fd, path, status, OutputFile::Kind::stream, OutputFile::Stage::leftAlone};
    }
    return {fd, path, status, OutputFile::Kind::regular, OutputFile::Stage::opened, resolvedPath(link, status)};
}

}  // namespace

void keepOutputSignalHandlersUntilExit()
{
    keepGuardHandlers();
}

CloseCall replaceOutputClose(CloseCall call)
{
    return std::exchange(closeOutput, call);
}

OutputFile::~OutputFile()
{
    if (fd_ == kNoFile) {
        return;
    }
    leaveUnfinished();
    ::close(descriptor(fd_));
}

void OutputFile::enter(Stage stage)
{
    stage_ = stage;
    if (stage == Stage::takenAway || stage == Stage::inPlace) {
        guardOutput({descriptor(fd_), stage, temporaryPath_, realPath_, status_});
    } else {
        unguardOutput();
    }
}

void OutputFile::leaveUnfinished() noexcept
{
    if (stage_ == Stage::opened) {
        // Not written yet: the unfinished run still leaves an empty file, as it would have.
        const TakeAway taken = realPath_.empty() ? TakeAway::folderRefuses : takeAway();
        if (taken == TakeAway::folderRefuses && ::flock(descriptor(fd_), LOCK_EX | LOCK_NB) == 0) {
            enter(Stage::inPlace);
        }
    }
    const HeldSignals held;
    recpack::leaveUnfinished(descriptor(fd_), stage_, temporaryPath_.c_str(), realPath_.c_str(), status_);
    enter(Stage::leftAlone);
}

OutputFile::TakeAway OutputFile::takeAway() noexcept
{
    const HeldSignals held;
    return status_.links > 1 ? replaceWithNewFile(true) : renameAway();
}

// Renames the existing output to a temporary name of this run's own before its first byte
// changes; the file keeps its inode, and with it its permissions.
OutputFile::TakeAway OutputFile::renameAway() noexcept
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = newTemporaryPath(realPath_);
        int placeholder = -1;
        const bool moved = moveAway(realPath_, candidate, placeholder);
        const int error = errno;
        if (placeholder >= 0) {
            ::close(placeholder);
            if (!moved) {
                (void)::unlink(candidate.c_str());
            }
        }
        if (moved && isFile(candidate, status_)) {
            temporaryPath_ = candidate;
            enter(Stage::takenAway);
            return TakeAway::done;
        }
        if (moved) {
            // Another run put its record at the path since this run opened the file there.
            putBack(candidate, realPath_);
            return replaceWithNewFile(false);
        }
        if (error == ENOENT) {
            // Another run took the file away since: this run makes the output anew.
            return replaceWithNewFile(false);
        }
        if (error != EEXIST) {
            return folderRefuses(error) ? TakeAway::folderRefuses : TakeAway::failed;
        }
    }
    return TakeAway::failed;
}

// Writes the output as a new file under a temporary name of this run's own. With
// keepOwnerAndMode, the file that stands at the path lends it its permissions and, where
// recpack may set it, its owner.
OutputFile::TakeAway OutputFile::replaceWithNewFile(bool keepOwnerAndMode) noexcept
{
    std::string temporaryPath;
    const int fd = createTemporary(realPath_, temporaryPath);
    if (fd < 0) {
        return folderRefuses(errno) ? TakeAway::folderRefuses : TakeAway::failed;
    }
    struct stat old {};
    if (keepOwnerAndMode && ::fstat(descriptor(fd_), &old) == 0) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only a privileged run may give a file away; the file stays this user's.
        }
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    ::close(descriptor(std::exchange(fd_, fd)));
    temporaryPath_ = std::move(temporaryPath);
    besideAFile_ = true;
    enter(Stage::takenAway);
    return TakeAway::done;
}

void OutputFile::writeInPlace()
{
    // Until the lock is held, the file may be another program's: neither a failure nor a
    // signal may touch it.
    enter(Stage::leftAlone);
    lockInPlace(descriptor(fd_), path_);
    enter(Stage::inPlace);
}

void OutputFile::beginWriting()
{
    if (stage_ != Stage::opened) {
        return;
    }
    switch (realPath_.empty() ? TakeAway::folderRefuses : takeAway()) {
    case TakeAway::done:
        return;
    case TakeAway::folderRefuses:
        writeInPlace();
        return;
    case TakeAway::failed:
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::write(std::string_view bytes)
{
    beginWriting();
    if (!writeAll(descriptor(fd_), bytes.data(), bytes.size())) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::startOver()
{
    beginWriting();
    if (::lseek(descriptor(fd_), 0, SEEK_SET) != 0) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::finish()
{
    if (kind_ == Kind::stream) {
        // On Linux the descriptor is released even when close reports EINTR.
        if (::close(descriptor(std::exchange(fd_, kNoFile))) != 0 && errno != EINTR) {
            fatalError(messages::cannotWrite(path_));
        }
        return;
    }
    beginWriting();
    const int fd = descriptor(fd_);
    const off_t written = ::lseek(fd, 0, SEEK_CUR);
    // A file that already ends where the writing did is not cut: the cut would only change
    // its inode once more.
    struct stat now {};
    if (written < 0 || ::fstat(fd, &now) != 0 || (now.st_size != written && ::ftruncate(fd, written) != 0)) {
        fatalError(messages::cannotWrite(path_));
    }
    closeAndPublish();
}

// Some file systems report a lost write only when the file is closed: a second descriptor of
// the file is closed, and checked, while this run still holds the file through the first,
// with which a failure empties it. Only a file that closed well is put at the path.
void OutputFile::closeAndPublish()
{
    const int closing = ::fcntl(descriptor(fd_), F_DUPFD_CLOEXEC, 0);
    if (closing < 0 || (closeOutput(closing) != 0 && errno != EINTR)) {
        fatalError(messages::cannotWrite(path_));
    }
    {
        const HeldSignals held;
        if (stage_ == Stage::takenAway &&
            !(besideAFile_ ? publishOver(temporaryPath_, realPath_)
                           : ::rename(temporaryPath_.c_str(), realPath_.c_str()) == 0)) {
            fatalError(messages::cannotWrite(path_));
        }
        enter(Stage::published);
    }
    ::close(descriptor(std::exchange(fd_, kNoFile)));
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
        return openNewOutput(path, name);
    }
    if (fd < 0) {
        cannotOpen(path);
    }
    const FileStatus status = statusOrFail(fd, path);
    if (status.kind != FileKind::regular) {
        return {fd, path, status, OutputFile::Kind::stream, OutputFile::Stage::leftAlone};
    }
    return {fd, path, status, OutputFile::Kind::regular, OutputFile::Stage::opened, name};
}

}  // namespace recpack

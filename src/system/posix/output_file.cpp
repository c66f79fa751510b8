#include "system/output_file.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/adopted_output.h"
#include "system/error_text.h"
#include "system/output_calls.h"
#include "system/output_ending.h"
#include "system/output_guard.h"
#include "system/output_primitives_posix.h"
#include "system/renames.h"
#include "system/stat_status.h"
#include "system/temporary_name.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace recpack {

// What the routes need beyond what the cleanup knows.
struct PosixOutput : OutputState {
    bool newOutput = false;  // no file stood at the path
    // Where the writing stands, while only write() has written: the descriptor handed out
    // (the kernel's copy) moves it unseen.
    off_t position = 0;
    bool positionKnown = true;
    bool startedOver = false;
};

namespace {

// The mode a new file gets: 0666 under the process's umask, which reading changes.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// How long a run waits for a lock that another program holds on an output written in place.
constexpr std::int64_t kLockWaitMilliseconds = 3000;
constexpr std::int64_t kLockPollMilliseconds = 10;
// How long a run about to open or take the file it found waits for other runs to let the folder
// go (taking it, with the ending signals held): short, as they hold it only for a few calls.
constexpr std::int64_t kFolderWaitMilliseconds = 250;
constexpr std::int64_t kFolderPollMilliseconds = 1;

// A file of this run's own: created, never taken over, and private until the record is whole.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kPrivateMode = 0600;

// A folder opened to be locked as well as to name files in it (see openIn), and where it cannot
// be read, one held only to name files in it.
constexpr int kLockableFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kFolderFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

[[noreturn]] void cannotOpen(std::string_view path)
{
    fatalError(messages::cannotOpenForOutput(path));
}

int openFolder(const std::string& folder)
{
    const int fd = outputCalls.open(AT_FDCWD, folder.c_str(), kLockableFolderFlags, 0);
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    return outputCalls.open(AT_FDCWD, folder.c_str(), kFolderFlags, 0);
}

[[noreturn]] void cannotWrite(std::string_view path, int error)
{
    fatalError(messages::cannotWrite(path, errorText(error)));
}

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        (void)outputCalls.close(std::exchange(fd, -1));
    }
}

// The status of an open output, looked at through the table; of kind other on a failure.
FileStatus outputStatusOf(int fd)
{
    struct stat status {};
    if (outputCalls.status(fd, &status) != 0) {
        return {};
    }
    return statusFrom(status);
}

// A path's folder and the name in it.
struct Place {
    std::string folder;
    std::string name;
};

Place placeOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Creates a file of this run's own under a new temporary name in the folder, passing over
// names that are taken, whatever took them; -1 with errno when the folder refuses.
int createTemporary(int folder, const std::string& name, std::string& temporaryName)
{
    int fd = -1;
    int error = EEXIST;
    temporaryName = createUnderNewName("", name, [&](const std::string& candidate) {
        fd = outputCalls.open(folder, candidate.c_str(), kNewFileFlags, kPrivateMode);
        error = errno;
        if (fd >= 0) {
            return NameTry::created;
        }
        return error == EEXIST ? NameTry::taken : NameTry::refused;
    });
    if (temporaryName.empty()) {
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the folder refuses this run a name of its own: then the file is written in place.
bool folderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY;
}

// Puts a finished record that another run had put at the path back where it was taken from,
// replacing nothing. Where a newer record stands there by now, the one taken is dropped:
// that newer record's rename would have replaced it just so.
void putBack(int folder, const std::string& from, const std::string& name)
{
    if (outputCalls.renameWithoutReplacing(folder, from.c_str(), name.c_str()) == 0) {
        return;
    }
    if (cannotRenameSo(errno) && outputCalls.link(folder, from.c_str(), name.c_str()) != 0 && errno != EEXIST) {
        return;
    }
    (void)outputCalls.unlink(folder, from.c_str());
}

// Puts a finished file at a name where a file stands, replacing it as rename() would, but in
// three steps: what stands there is moved aside, the new file takes the free name, and the
// name aside is removed. Renamed over another file, the new file's data would first be
// written out (ext4 does so to guard against a crash), which costs more than a small run.
// A kill between the steps leaves nothing at the path.
bool publishOver(int folder, const std::string& temporaryName, const std::string& name)
{
    const std::string aside = temporaryPathFor("", name);
    if (outputCalls.renameWithoutReplacing(folder, name.c_str(), aside.c_str()) != 0) {
        // Nothing stands there any more, the name aside is taken, or the system cannot tell.
        return outputCalls.rename(folder, temporaryName.c_str(), name.c_str()) == 0;
    }
    struct stat status {};
    if (outputCalls.statusAt(folder, aside.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        // A folder, which rename() would not replace either.
        putBack(folder, aside, name);
        return outputCalls.rename(folder, temporaryName.c_str(), name.c_str()) == 0;
    }
    const bool put = outputCalls.renameWithoutReplacing(folder, temporaryName.c_str(), name.c_str()) == 0 ||
                     (errno == EEXIST && outputCalls.rename(folder, temporaryName.c_str(), name.c_str()) == 0);
    if (!put) {
        const int error = errno;
        putBack(folder, aside, name);
        errno = error;
        return false;
    }
    (void)outputCalls.unlink(folder, aside.c_str());
    return true;
}

// Waits a bounded time for other programs' locks on an output that is written in place; a
// failure ends the run. The lock is what keeps concurrent runs from mixing their bytes there,
// so a file system that refuses locks cannot have such an output.
void lockInPlace(int fd, std::string_view path)
{
    const auto locked = [&] {
        if (outputCalls.lock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            fatalError(messages::cannotLock(path, errorText(errno)));
        }
        // This run's shared lock goes while it waits (Linux drops it with the failed try; other
        // systems may keep it): two runs that both hold one must not wait for each other.
        (void)outputCalls.lock(fd, LOCK_UN);
        return false;
    };
    if (!waitBounded(locked, kLockWaitMilliseconds, kLockPollMilliseconds,
                     {outputCalls.milliseconds, outputCalls.pause})) {
        fatalError(messages::outputLocked(path));
    }
}

// How taking the folder's lock went: held; not to be had (a folder that cannot be locked); or
// still held by another run when the wait ended.
enum class FolderLock { held, none, busy };

// Takes the folder's lock (LOCK_SH or LOCK_EX), waiting a bounded time for other runs that hold
// it. A run holds it only for a few calls that never wait (see openIn and beginWriting), so one
// that waits for it while holding its own file's lock cannot wait for a run that waits for that
// file.
FolderLock lockFolder(int folder, int operation, std::int64_t waitMilliseconds, std::int64_t pollMilliseconds)
{
    FolderLock result = FolderLock::busy;
    const auto locked = [&] {
        if (outputCalls.lock(folder, operation | LOCK_NB) == 0) {
            result = FolderLock::held;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            result = FolderLock::none;
            return true;
        }
        return false;
    };
    (void)waitBounded(locked, waitMilliseconds, pollMilliseconds, {outputCalls.milliseconds, outputCalls.pause});
    return result;
}

// The folder's lock taken exclusively before a file is cut where it stands, waiting for runs
// that are between the open of a file in it and that file's lock (see openIn); a failure ends
// the run. Whether the lock is held: a folder that cannot be locked is not.
bool lockFolderInPlace(int folder, std::string_view path)
{
    const FolderLock lock = lockFolder(folder, LOCK_EX, kLockWaitMilliseconds, kLockPollMilliseconds);
    if (lock == FolderLock::busy) {
        fatalError(messages::outputLocked(path));
    }
    return lock == FolderLock::held;
}

FileStatus statusOrFail(int fd, int folder, std::string_view path)
{
    const FileStatus status = outputStatusOf(fd);
    if (status.kind == FileKind::other) {
        (void)outputCalls.close(fd);
        if (folder >= 0) {
            (void)outputCalls.close(folder);
        }
        cannotOpen(path);
    }
    return status;
}

void keepGuardInStep(const OutputState& state)
{
    if (state.stage == OutputStage::done || state.stage == OutputStage::stream) {
        unguardOutput();
    } else {
        guardOutput(state);
    }
}

// The path of the file itself that a symbolic link leads to, when it can be named: not for a
// file that has no name any more (an output that standard output was redirected to and that
// was then removed).
std::string resolvedPath(const std::string& link)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(outputCalls.resolve(link.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string{};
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
        const ssize_t length = outputCalls.readLink(current.c_str(), target.data(), target.size());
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
        if (outputCalls.statusAt(AT_FDCWD, target.c_str(), &status) != 0) {
            return errno == ENOENT ? target : std::string{};
        }
        if (!S_ISLNK(status.st_mode)) {
            return {};
        }
        current = std::move(target);
    }
    return {};
}

// What opening found, before it becomes an OutputFile.
struct Opened {
    int fd = -1;
    int folder = -1;
    FileStatus status;
    bool regular = false;
    std::string name;
    std::string temporaryName;  // of a new output
    // The folder's lock held shared from before the open (see openIn), to be let go once the
    // file's own lock is held; and whether another run may have written the file between its
    // open and its lock (it held the folder's lock, or this run opened the file without it).
    bool folderLocked = false;
    bool mayBeAnothers = false;
};

// The ending signals, held back from the moment the output is open (or about to be created)
// until its guard is armed; not during an open that waits, for a named pipe's reader, which a
// signal must be able to end.
using HeldFromOpen = std::optional<HeldSignals>;

void holdFromNow(HeldFromOpen& held)
{
    if (!held) {
        held.emplace();
    }
}

// A new output, made under a temporary name in the folder and renamed to its name once whole.
Opened openNewOutput(std::string_view path, int folder, const std::string& name, HeldFromOpen& held)
{
    holdFromNow(held);
    std::string temporaryName;
    const int created = createTemporary(folder, name, temporaryName);
    if (created < 0) {
        (void)outputCalls.close(folder);
        cannotOpen(path);
    }
    const FileStatus status = outputStatusOf(created);
    if (status.kind != FileKind::regular) {
        (void)outputCalls.unlink(folder, temporaryName.c_str());
        (void)outputCalls.close(created);
        (void)outputCalls.close(folder);
        cannotOpen(path);
    }
    return {created, folder, status, true, name, std::move(temporaryName)};
}

// Opens a file of the folder by openFile(extraFlags), holding the folder's lock shared from before
// the open (see openIn): folderLocked tells whether it is still held, mayBeAnothers whether
// another run may have written the file between its open and its lock. Without a folder
// (-1), the file is opened waiting and nothing is held.
template <typename Open>
int openHoldingFolder(int folder, const Open& openFile, bool& folderLocked, bool& mayBeAnothers)
{
    // Waiting a little for a run that holds the folder to take or leave its file: opened while
    // it does, the file found may be that run's, and would not be written in its own inode.
    const FolderLock lock =
        folder >= 0 ? lockFolder(folder, LOCK_SH, kFolderWaitMilliseconds, kFolderPollMilliseconds) : FolderLock::none;
    folderLocked = lock == FolderLock::held;
    mayBeAnothers = lock == FolderLock::busy;
    int fd = openFile(folderLocked ? O_NONBLOCK : 0);
    if (fd < 0 && folderLocked) {
        const int error = errno;
        (void)outputCalls.lock(folder, LOCK_UN);
        folderLocked = false;
        errno = error;
        if (error == ENXIO || error == EWOULDBLOCK) {
            fd = openFile(0);
            mayBeAnothers = true;
        }
    }
    return fd;
}

// Opened without waiting, a pipe or a device is written waiting, as any program writes it.
void writeWaiting(int fd, int folder, bool folderLocked, const FileStatus& status, std::string_view path)
{
    if (folderLocked && status.kind != FileKind::regular && outputCalls.control(fd, F_SETFL, 0) != 0) {
        (void)outputCalls.close(fd);
        (void)outputCalls.close(folder);
        cannotOpen(path);
    }
}

// The file at the name in the folder, opened for writing without following a link there.
// Between the open of a file and its lock another run could write its whole record into that
// very inode, which no look at size and time can tell on a file system whose times have whole
// seconds. So the folder's lock is held shared from before the open until the file's own lock
// is held, and a run writes its record into the inode it found (renamed away) only while it
// holds the folder's lock exclusively: within another run's open it writes a new file beside.
// Where the folder cannot be locked (not readable, or locks do nothing), that moment stays.
//
// The open does not wait while the folder's lock is held, or every other run in the folder
// would wait with it: a named pipe without a reader (or a file under another program's lease)
// lets the lock go and is then opened waiting, without it. A file opened so is not known to be
// the one found, as one that another run holds the folder for is not.
Opened openIn(std::string_view path, int folder, const std::string& name, HeldFromOpen& held)
{
    bool folderLocked = false;
    bool mayBeAnothers = false;
    const int fd = openHoldingFolder(
        folder,
        [&](int extraFlags) {
            return outputCalls.open(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0);
        },
        folderLocked, mayBeAnothers);
    if (fd < 0 && errno == ENOENT) {
        return openNewOutput(path, folder, name, held);
    }
    holdFromNow(held);
    if (fd < 0) {
        const int error = errno;
        (void)outputCalls.close(folder);
        errno = error;
        return {};
    }
    const FileStatus status = statusOrFail(fd, folder, path);
    writeWaiting(fd, folder, folderLocked, status, path);
    Opened opened{fd, folder, status, status.kind == FileKind::regular, name, {}};
    opened.folderLocked = folderLocked;
    opened.mayBeAnothers = mayBeAnothers;
    return opened;
}

// An output reached through a symbolic link: the file it names is the one written, in that
// file's folder, whose lock is held around the open as for a name in it (see openIn); where
// that file has no name, it is written in place. A link to a name that nothing stands at gives
// a new output there, made as any new output is: nothing is created through the link before
// the record is whole.
Opened openThroughLink(std::string_view path, const std::string& link, HeldFromOpen& held)
{
    // The folder of the file the link leads to now; whether the file opened is still the one
    // at that name is seen once it is open.
    const std::string real = resolvedPath(link);
    const Place place = real.empty() ? Place{} : placeOf(real);
    int folder = real.empty() ? -1 : openFolder(place.folder);
    const auto openLink = [&](int extraFlags) {
        return outputCalls.open(AT_FDCWD, link.c_str(), O_WRONLY | O_CLOEXEC | extraFlags, 0);
    };
    bool folderLocked = false;
    bool mayBeAnothers = false;
    int fd = openHoldingFolder(folder, openLink, folderLocked, mayBeAnothers);
    if (fd < 0) {
        const int error = errno;
        closeIfOpen(folder);
        errno = error;
    }
    if (fd < 0 && errno == ENOENT) {
        const std::string target = danglingTarget(link);
        if (!target.empty()) {
            const Place dangling = placeOf(target);
            const int targetFolder = openFolder(dangling.folder);
            if (targetFolder < 0) {
                cannotOpen(path);
            }
            return openNewOutput(path, targetFolder, dangling.name, held);
        }
        // Made meanwhile, or not a dangling link after all: not known to be the one found.
        fd = openLink(0);
        mayBeAnothers = true;
    }
    if (fd < 0) {
        cannotOpen(path);
    }
    holdFromNow(held);
    const FileStatus status = statusOrFail(fd, folder, path);
    writeWaiting(fd, folder, folderLocked, status, path);
    Opened opened{fd, -1, status, status.kind == FileKind::regular, {}, {}};
    opened.mayBeAnothers = mayBeAnothers;
    struct stat there {};
    if (opened.regular && folder >= 0 && outputCalls.statusAt(folder, place.name.c_str(), &there) == 0 &&
        static_cast<std::uint64_t>(there.st_dev) == status.volume &&
        static_cast<std::uint64_t>(there.st_ino) == status.index) {
        opened.folder = folder;
        opened.name = place.name;
        opened.folderLocked = folderLocked;
        return opened;
    }
    // Closed, the folder's lock goes with it.
    closeIfOpen(folder);
    return opened;
}

// Whether the file written still stands at the output's name.
bool standsAtPath(const OutputState& state)
{
    struct stat there {};
    struct stat written {};
    return outputCalls.statusAt(state.folder, state.name.c_str(), &there) == 0 &&
           outputCalls.status(state.fd, &written) == 0 && there.st_dev == written.st_dev &&
           there.st_ino == written.st_ino;
}

// How taking the output over for its first byte went.
enum class Taken { done, folderRefuses, failed };
struct Taking {
    Taken taken;
    int error;
};

// Writes the output as a new file under a temporary name of this run's own, beside the file
// at the path, which lends it its permissions and, where recpack may set it, its owner. With
// foundOurs, the file found at the path stays locked by this run, which may then replace it.
Taking writeBeside(PosixOutput& state, const struct stat& found, bool foundOurs)
{
    std::string temporaryName;
    const int created = createTemporary(state.folder, state.name, temporaryName);
    if (created < 0) {
        const int error = errno;
        return {folderRefuses(error) ? Taken::folderRefuses : Taken::failed, error};
    }
    if (outputCalls.changeOwner(created, found.st_uid, found.st_gid) != 0) {
        // Only a privileged run may give a file away; the file stays this user's.
    }
    state.finalMode = found.st_mode & 07777;
    if (foundOurs) {
        state.foundFd = state.fd;
    } else {
        (void)outputCalls.close(state.fd);
    }
    state.fd = created;
    state.temporaryName = std::move(temporaryName);
    state.stage = OutputStage::newBeside;
    state.foundOurs = foundOurs;
    return {Taken::done, 0};
}

// Renames the file found at the path, locked and unchanged, to a temporary name of this run's
// own before its first byte changes; the file keeps its inode, and with it its permissions.
Taking renameAway(PosixOutput& state, const struct stat& found)
{
    const int folder = state.folder;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = temporaryPathFor("", state.name);
        bool moved = outputCalls.renameWithoutReplacing(folder, state.name.c_str(), candidate.c_str()) == 0;
        int error = errno;
        if (!moved && cannotRenameSo(error)) {
            // Renamed over a file of this run's own, put there first, rename() replaces nothing else.
            const int placeholder = outputCalls.open(folder, candidate.c_str(), kNewFileFlags, kPrivateMode);
            error = errno;
            if (placeholder >= 0) {
                moved = outputCalls.rename(folder, state.name.c_str(), candidate.c_str()) == 0;
                error = errno;
                (void)outputCalls.close(placeholder);
                if (!moved) {
                    (void)outputCalls.unlink(folder, candidate.c_str());
                }
            }
        }
        if (moved) {
            struct stat there {};
            const bool stillFound =
                outputCalls.statusAt(folder, candidate.c_str(), &there) == 0 && sameInode(there, state.found);
            if (stillFound && there.st_nlink > 1) {
                // A name made after the link count was read, before the rename: it keeps the old
                // record, which goes back to the path, and a new file is written beside it.
                putBack(folder, candidate, state.name);
                return writeBeside(state, there, true);
            }
            if (stillFound) {
                state.temporaryName = candidate;
                state.stage = OutputStage::renamedAway;
                return {Taken::done, 0};
            }
            // Another run put its record at the path since this run looked: it goes back.
            putBack(folder, candidate, state.name);
            return writeBeside(state, found, false);
        }
        if (error == ENOENT) {
            // Another run took the file away since: this run makes the output anew.
            return writeBeside(state, found, false);
        }
        if (error != EEXIST) {
            return {folderRefuses(error) ? Taken::folderRefuses : Taken::failed, error};
        }
    }
    return {Taken::failed, EEXIST};
}

}  // namespace

struct OutputFile::SystemState : PosixOutput {};

OutputFile::OutputFile(std::string_view path, const FileStatus& status, std::unique_ptr<SystemState> system)
    : path_(path), status_(status), system_(std::move(system))
{
    system_->undatedLine = messages::leftUndated(path) + "\n";
    keepGuardInStep(*system_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;

NativeFile OutputFile::handle() const
{
    system_->positionKnown = false;
    return system_->fd;
}

void keepOutputSignalHandlersUntilExit()
{
    keepGuardHandlers();
}

OutputFile::~OutputFile()
{
    if (!system_) {
        return;
    }
    SystemState& state = *system_;
    if (state.stage != OutputStage::done && state.stage != OutputStage::stream) {
        const HeldSignals held;
        leaveUnfinished(state);
        state.stage = OutputStage::done;
        keepGuardInStep(state);
    }
    if (outputEndsWithProcess()) {
        // The process ends with its run: the exit closes the rest.
        return;
    }
    closeIfOpen(state.fd);
    closeIfOpen(state.foundFd);
    closeIfOpen(state.folder);
}

void OutputFile::leaveAlone()
{
    if (system_->stage != OutputStage::stream) {
        system_->stage = OutputStage::done;
    }
    keepGuardInStep(*system_);
}

void OutputFile::beginWriting()
{
    SystemState& state = *system_;
    if (state.stage != OutputStage::notBegun) {
        return;
    }
    Taking taking{Taken::folderRefuses, 0};
    {
        const HeldSignals held;
        if (state.folder >= 0) {
            // Every route that writes over a file that stands at the path holds its lock; a file
            // that another run holds, or that changed since it was opened, is another run's,
            // and a new file is written beside it. It is looked at once locked.
            // Only a file this run has held since its open can be the one it found: one that
            // another run held meanwhile may hold that run's record by now, even where size and
            // time say nothing (a file system whose times have whole seconds).
            const bool locked = state.foundOurs &&
                                (outputCalls.lock(state.fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
            struct stat now {};
            if (outputCalls.status(state.fd, &now) != 0) {
                cannotWrite(path_, errno);
            }
            const bool unchanged = identityOf(now) == state.found;
            // The link count as the file is taken: a name made since the open counts. The
            // record goes into the inode found only while no other run is between its open and
            // its lock (see openIn).
            // Other runs hold the folder's lock only for a few calls: a short wait for it keeps
            // the file found (its inode, and with it its attributes and owner) where otherwise
            // a run among many in one folder would write a new file beside it.
            BeginFacts facts;
            facts.foundOurs = locked && unchanged;
            facts.oneName = now.st_nlink == 1;
            // The folder's lock is asked for only where the route turns on it.
            FolderLock folderLock = FolderLock::none;
            if (stageAtBegin(facts) == OutputStage::renamedAway) {
                folderLock = lockFolder(state.folder, LOCK_EX, kFolderWaitMilliseconds, kFolderPollMilliseconds);
                facts.folderQuiet = folderLock != FolderLock::busy;
            }
            taking = stageAtBegin(facts) == OutputStage::renamedAway ? renameAway(state, now)
                                                                     : writeBeside(state, now, facts.foundOurs);
            if (folderLock == FolderLock::held) {
                (void)outputCalls.lock(state.folder, LOCK_UN);
            }
        }
        keepGuardInStep(state);
    }
    switch (taking.taken) {
    case Taken::done:
        return;
    case Taken::folderRefuses:
        break;
    case Taken::failed:
        cannotWrite(path_, taking.error);
    }
    // Until the lock is held, the file may be another program's: neither a failure nor a
    // signal may touch it.
    state.stage = OutputStage::done;
    keepGuardInStep(state);
    lockInPlace(state.fd, path_);
    for (int attempt = 0;; ++attempt) {
        if (state.folder < 0 || standsAtPath(state)) {
            const bool folderLocked = state.folder >= 0 && lockFolderInPlace(state.folder, path_);
            {
                const HeldSignals held;
                state.stage = OutputStage::inPlace;
                keepGuardInStep(state);
            }
            // Emptied before the first byte, so that a kill leaves a prefix of the record at
            // most, never a new header on an old tail.
            if (outputCalls.truncate(state.fd, 0) != 0) {
                cannotWrite(path_, errno);
            }
            // Another run, one that may write the folder, may have put its record at the path
            // between the look and the cut: the file cut is no longer the output.
            const bool stands = state.folder < 0 || standsAtPath(state);
            if (folderLocked) {
                (void)outputCalls.lock(state.folder, LOCK_UN);
            }
            if (stands) {
                return;
            }
            const HeldSignals held;
            state.stage = OutputStage::done;
            keepGuardInStep(state);
        }
        // Another run, one that may write the folder, may have put its record at the path while
        // this one waited: that file is the output now, and is written in place in its turn.
        // Not blocking: a named pipe put there is refused, not waited for.
        const int again =
            outputCalls.open(state.folder, state.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
        if (again < 0 || attempt == kNameAttempts) {
            cannotWrite(path_, again < 0 ? errno : EBUSY);
        }
        (void)outputCalls.close(std::exchange(state.fd, again));
        struct stat now {};
        if (outputCalls.status(state.fd, &now) != 0) {
            cannotWrite(path_, errno);
        }
        if (!S_ISREG(now.st_mode) || outputCalls.control(state.fd, F_SETFL, 0) != 0) {
            // Something other than a record stands at the path now.
            cannotWrite(path_, EEXIST);
        }
        lockInPlace(state.fd, path_);
    }
}

void OutputFile::write(std::string_view bytes)
{
    beginWriting();
    const int fd = system_->fd;
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = outputCalls.write(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // Nothing taken and no error: the device has no room.
            cannotWrite(path_, written < 0 ? errno : ENOSPC);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    system_->position += static_cast<off_t>(bytes.size());
}

void OutputFile::startOver()
{
    beginWriting();
    if (outputCalls.seek(system_->fd, 0, SEEK_SET) != 0) {
        cannotWrite(path_, errno);
    }
    system_->position = 0;
    system_->positionKnown = true;
    system_->startedOver = true;
}

void OutputFile::finish()
{
    SystemState& state = *system_;
    if (state.stage == OutputStage::stream) {
        // On Linux the descriptor is released even when close reports EINTR.
        if (outputCalls.close(std::exchange(state.fd, -1)) != 0 && errno != EINTR) {
            cannotWrite(path_, errno);
        }
        return;
    }
    beginWriting();
    // A file written once from its first byte ends where the writing did where it was new, or
    // where it held no more than was written (the file found, renamed away, as a build that
    // packs the same input again finds it); any other is cut there.
    const bool endsThere =
        !state.startedOver &&
        (state.stage == OutputStage::newBeside ||
         (state.stage == OutputStage::renamedAway && state.positionKnown &&
          static_cast<std::uint64_t>(state.position) >= state.found.size));
    if (!endsThere) {
        const off_t written = state.positionKnown ? state.position : outputCalls.seek(state.fd, 0, SEEK_CUR);
        if (written < 0 || outputCalls.truncate(state.fd, written) != 0) {
            cannotWrite(path_, errno);
        }
    }
    if (state.stage == OutputStage::newBeside && outputCalls.changeMode(state.fd, state.finalMode) != 0) {
        // Private until now; the record gets its final mode before anyone can see it at the
        // path, or is not put there: a record that only its owner can read is a failed run.
        cannotWrite(path_, errno);
    }
    if (state.stage == OutputStage::inPlace) {
        // Some file systems report a lost write only when the file is closed: a second
        // descriptor of the file is closed, and checked, while this run still holds the file
        // (and its lock) through the first, with which a failure empties it.
        const int closing = outputCalls.control(state.fd, F_DUPFD_CLOEXEC, 0);
        if (closing < 0 || (outputCalls.close(closing) != 0 && errno != EINTR)) {
            cannotWrite(path_, errno);
        }
        if (state.folder >= 0 && !standsAtPath(state)) {
            // Another run, one that may write the folder, put its record at the path while this
            // one wrote: that record stays, and this run did not write the output.
            cannotWrite(path_, EEXIST);
        }
        const HeldSignals held;
        state.stage = OutputStage::done;
        keepGuardInStep(state);
    } else {
        // The file is closed, and the close checked (some file systems report a lost write only
        // there), before it is put at the path; only a file that closed well is put there. A
        // failed close leaves the file under this run's name, opened again, as any failure.
        const HeldSignals held;
        const int written = std::exchange(state.fd, -1);
        if (outputCalls.close(written) != 0 && errno != EINTR) {
            const int error = errno;
            state.fd = outputCalls.open(state.folder, state.temporaryName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
            if (state.fd < 0) {
                // Never a part of a record at the path: the file goes.
                (void)outputCalls.unlink(state.folder, state.temporaryName.c_str());
                state.stage = OutputStage::done;
            }
            keepGuardInStep(state);
            cannotWrite(path_, error);
        }
        bool put = true;
        if (state.stage == OutputStage::renamedAway || state.newOutput) {
            put = outputCalls.rename(state.folder, state.temporaryName.c_str(), state.name.c_str()) == 0;
        } else {
            put = publishOver(state.folder, state.temporaryName, state.name);
        }
        if (!put) {
            const int error = errno;
            state.fd = outputCalls.open(state.folder, state.temporaryName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
            if (state.fd < 0) {
                (void)outputCalls.unlink(state.folder, state.temporaryName.c_str());
                state.stage = OutputStage::done;
            }
            keepGuardInStep(state);
            cannotWrite(path_, error);
        }
        state.stage = OutputStage::done;
        keepGuardInStep(state);
    }
    if (outputEndsWithProcess()) {
        // The process ends with its run: the exit closes the rest.
        return;
    }
    closeIfOpen(state.fd);
    closeIfOpen(state.foundFd);
    closeIfOpen(state.folder);
}

OutputFile openOutputFile(std::string_view path)
{
    const std::string pathName(path);
    if (pathName.empty() || pathName.back() == '/') {
        cannotOpen(path);
    }
    // The folder is opened once: every later name operation is relative to it, so that a folder
    // renamed or a path component swapped mid-run changes nothing.
    HeldFromOpen held;
    const Place place = placeOf(pathName);
    const int folder = openFolder(place.folder);
    if (folder < 0) {
        cannotOpen(path);
    }
    Opened opened = openIn(path, folder, place.name, held);
    if (opened.fd < 0 && (errno == ELOOP || errno == EMLINK)) {
        opened = openThroughLink(path, pathName, held);
    }
    if (opened.fd < 0) {
        cannotOpen(path);
    }
    auto state = std::make_unique<OutputFile::SystemState>();
    state->fd = opened.fd;
    OpenFacts facts;
    facts.regular = opened.regular;
    facts.exists = opened.temporaryName.empty();
    state->stage = stageAtOpen(facts);
    if (state->stage == OutputStage::stream) {
        if (opened.folder >= 0) {
            (void)outputCalls.close(opened.folder);
        }
        return {path, opened.status, std::move(state)};
    }
    state->folder = opened.folder;
    state->name = std::move(opened.name);
    if (state->stage == OutputStage::newBeside) {
        state->temporaryName = std::move(opened.temporaryName);
        state->newOutput = true;
        state->finalMode = newFileMode();
    } else {
        // Held shared from now to the end of the run: another run cannot take this file to write
        // it meanwhile (its own exclusive lock fails), and writes a new file beside it instead.
        // A file that another run holds is not the one found; one that changes between the look
        // and the lock no longer matches the look when it is taken or left.
        state->found = identityOf(opened.status);
        // A run that was taking a file of the folder meanwhile may have taken this one.
        state->foundOurs =
            (outputCalls.lock(opened.fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) && !opened.mayBeAnothers;
        if (opened.folderLocked) {
            (void)outputCalls.lock(opened.folder, LOCK_UN);
        }
        if (state->folder >= 0) {
            // Also for a file with one name: another can be made while the run waits for its input.
            state->spareName = temporaryPathFor("", state->name);
        }
    }
    return {path, opened.status, std::move(state)};
}

OutputFile adoptOutputFile(NativeFile file, std::string_view path, const FileStatus& status)
{
    auto state = std::make_unique<OutputFile::SystemState>();
    state->fd = static_cast<int>(file);
    OpenFacts facts;
    facts.regular = status.kind == FileKind::regular;
    facts.exists = true;
    facts.callerOpened = true;
    state->stage = stageAtOpen(facts);
    return {path, status, std::move(state)};
}

}  // namespace recpack

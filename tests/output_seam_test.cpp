// The output path driven through its system calls: each case fails a call, or runs another
// run's step between two calls, on purpose, and checks what is left at the path. POSIX only:
// the table is the POSIX output file's.
#include "run/fatal_error.h"
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"
#include "system/files.h"
#include "system/output_calls.h"
#include "system/temporary_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace recpack::test {
namespace {

namespace fs = std::filesystem;

// The table as the system has it, put back when a case ends, with the hooks a case sets.
struct Hooks {
    // Runs once, before the first call of the named entry.
    std::string stepBefore;
    std::function<void()> step;
    // Fails every call of the named entry with this errno; 0: none.
    std::string failing;
    int error = 0;
};
Hooks hooks;

// The calls counted (every entry but the clock's), the one that is to fail with EIO (0:
// none), and the entry it was.
int callCount = 0;
int failingCall = 0;
std::string failedEntry;

// Counts the call, runs the planned step, and tells whether the call is to fail.
bool fails(const char* entry)
{
    if (++callCount == failingCall) {
        failedEntry = entry;
        errno = EIO;
        return true;
    }
    if (hooks.stepBefore == entry && hooks.step) {
        const std::function<void()> step = std::move(hooks.step);
        hooks.step = nullptr;
        step();
    }
    if (hooks.failing == entry) {
        errno = hooks.error;
        return true;
    }
    return false;
}

const OutputCalls& real()
{
    return systemOutputCalls();
}

int openHook(int folder, const char* name, int flags, mode_t mode)
{
    return fails("open") ? -1 : real().open(folder, name, flags, mode);
}
int renameWithoutReplacingHook(int folder, const char* from, const char* to)
{
    return fails("renameWithoutReplacing") ? -1 : real().renameWithoutReplacing(folder, from, to);
}
int exchangeHook(int folder, const char* first, const char* second)
{
    return fails("exchange") ? -1 : real().exchange(folder, first, second);
}
int linkHook(int folder, const char* from, const char* to)
{
    return fails("link") ? -1 : real().link(folder, from, to);
}
int renameHook(int folder, const char* from, const char* to)
{
    return fails("rename") ? -1 : real().rename(folder, from, to);
}
int unlinkHook(int folder, const char* name)
{
    return fails("unlink") ? -1 : real().unlink(folder, name);
}
int closeHook(int fd)
{
    if (fails("close")) {
        ::close(fd);
        return -1;
    }
    return real().close(fd);
}
int truncateHook(int fd, off_t length)
{
    return fails("truncate") ? -1 : real().truncate(fd, length);
}
int setTimesHook(int fd, const struct timespec* times)
{
    return fails("setTimes") ? -1 : real().setTimes(fd, times);
}
int changeModeHook(int fd, mode_t mode)
{
    return fails("changeMode") ? -1 : real().changeMode(fd, mode);
}
int lockHook(int fd, int operation)
{
    return fails("lock") ? -1 : real().lock(fd, operation);
}
int statusHook(int fd, struct stat* status)
{
    return fails("status") ? -1 : real().status(fd, status);
}
int statusAtHook(int folder, const char* name, struct stat* status)
{
    return fails("statusAt") ? -1 : real().statusAt(folder, name, status);
}
int changeOwnerHook(int fd, uid_t owner, gid_t group)
{
    return fails("changeOwner") ? -1 : real().changeOwner(fd, owner, group);
}
int controlHook(int fd, int command, int argument)
{
    return fails("control") ? -1 : real().control(fd, command, argument);
}
off_t seekHook(int fd, off_t offset, int whence)
{
    return fails("seek") ? -1 : real().seek(fd, offset, whence);
}
ssize_t writeHook(int fd, const void* bytes, std::size_t size)
{
    return fails("write") ? -1 : real().write(fd, bytes, size);
}
ssize_t readLinkHook(const char* path, char* buffer, std::size_t size)
{
    return fails("readLink") ? -1 : real().readLink(path, buffer, size);
}
char* resolveHook(const char* path, char* resolved)
{
    return fails("resolve") ? nullptr : real().resolve(path, resolved);
}

// A clock that moves only when the output pauses.
std::int64_t fakeNow = 0;
std::int64_t fakeMilliseconds()
{
    return fakeNow;
}
void fakePause(std::int64_t milliseconds)
{
    fakeNow += milliseconds;
}

class OutputSeam : public ::testing::Test {
  protected:
    OutputSeam()
    {
        hooks = {};
        callCount = 0;
        failingCall = 0;
        fakeNow = 0;
        outputCalls = {openHook,     renameWithoutReplacingHook, exchangeHook,     linkHook,
                       renameHook,   unlinkHook,                 closeHook,        truncateHook,
                       setTimesHook, changeModeHook,             lockHook,         statusHook,
                       statusAtHook, fakeMilliseconds,           fakePause,        changeOwnerHook,
                       controlHook,  seekHook,                   writeHook,        readLinkHook,
                       resolveHook};
    }
    ~OutputSeam() override
    {
        outputCalls = systemOutputCalls();
        hooks = {};
        failingCall = 0;
    }
    OutputSeam(const OutputSeam&) = delete;
    OutputSeam& operator=(const OutputSeam&) = delete;

    std::string out() const { return (dir / "out.rec").string(); }

    // Writes the record through the output and finishes it, or fails before the finish;
    // whether the run ended with exit code 1 (its message goes to err).
    bool pack(const std::string& record, bool finish = true)
    {
        ::testing::internal::CaptureStderr();
        bool failed = false;
        try {
            OutputFile output = openOutputFile(out());
            output.write(record);
            if (!finish) {
                fatalError("Failed.");
            }
            output.finish();
        } catch (const RunEnded& ended) {
            failed = ended.exitCode == 1;
        }
        err = ::testing::internal::GetCapturedStderr();
        return failed;
    }

    // The folder refuses new names, as a folder the user may not write does.
    void refuseNewNames()
    {
        outputCalls.open = [](int folder, const char* name, int flags, mode_t mode) {
            if ((flags & O_CREAT) != 0) {
                errno = EACCES;
                return -1;
            }
            return real().open(folder, name, flags, mode);
        };
        outputCalls.renameWithoutReplacing = [](int, const char*, const char*) {
            errno = EACCES;
            return -1;
        };
    }

    std::vector<std::string> names() const { return dir.names(true); }

    ScratchDir dir;
    std::string err;
};

ino_t inodeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

const std::string kUndated = "File \"OUT\" could not be left empty and dated 1970-01-01: remove it before the next build.\n";

std::string undatedLine(const std::string& path)
{
    std::string line = kUndated;
    line.replace(line.find("OUT"), 3, path);
    return line;
}

// The output with one name keeps its inode, and so its permissions and owner, from run to run.
TEST_F(OutputSeam, AnOutputWithOneNameKeepsItsInode)
{
    dir.write("out.rec", std::string(500, 'o'));
    const ino_t inode = inodeOf(dir / "out.rec");
    EXPECT_FALSE(pack("new"));
    EXPECT_EQ(dir.read("out.rec"), "new");
    EXPECT_EQ(inodeOf(dir / "out.rec"), inode);
}

// The folder's lock, held by another run for a moment: let go at this run's first pause.
int folderHolder = -1;

// Among many runs in one folder, another run holds the folder's lock for a few calls as this
// one opens its output or takes it: this run waits for it, and the output keeps its inode
// (and with it its attributes and owner) rather than being written anew beside it.
TEST_F(OutputSeam, AnOutputKeepsItsInodeWhenAnotherRunHoldsTheFolderAMoment)
{
    for (const char* when : {"opens", "takes"}) {
        SCOPED_TRACE(std::string("the folder held as this run ") + when);
        fs::remove(dir / "out.rec");
        dir.write("out.rec", std::string(500, 'o'));
        const ino_t inode = inodeOf(dir / "out.rec");
        folderHolder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderHolder, 0);
        const auto hold = [] { ASSERT_EQ(::flock(folderHolder, LOCK_EX | LOCK_NB), 0); };
        outputCalls.pause = [](std::int64_t milliseconds) {
            if (folderHolder >= 0) {
                ::close(std::exchange(folderHolder, -1));
            }
            fakePause(milliseconds);
        };
        ::testing::internal::CaptureStderr();
        try {
            if (std::string(when) == "opens") {
                hold();
            }
            OutputFile output = openOutputFile(out());
            if (std::string(when) == "takes") {
                hold();
            }
            output.write("new");
            output.finish();
        } catch (const RunEnded&) {
        }
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
        EXPECT_EQ(folderHolder, -1);
        if (folderHolder >= 0) {
            ::close(std::exchange(folderHolder, -1));
        }
        EXPECT_EQ(dir.read("out.rec"), "new");
        EXPECT_EQ(inodeOf(dir / "out.rec"), inode);
        EXPECT_EQ(names(), std::vector<std::string>{"out.rec"});
    }
}

// Another run publishes its record at the path between this run's open and its first byte
// (the same inode, renamed away and back): this run's failure leaves that record as it is,
// and its success replaces it.
TEST_F(OutputSeam, AFailingRunKeepsARecordAnotherRunPublishedMeanwhile)
{
    RECPACK_POSIX_ONLY();
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "this run finishes" : "this run fails");
        fs::remove(dir / "out.rec");
        dir.write("out.rec", "old record");
        dir.write("in.mid", "their song data");
        // The look at the file just opened, before its lock.
        hooks.stepBefore = "status";
        hooks.step = [this] {
            // The other run, whole, by the rename route over the same file.
            const RunResult other = run({"-type", "midi", "-name", "Theirs", "-midFile", "in.mid", "-o", "out.rec"},
                                        dir.path());
            ASSERT_EQ(other.exitCode, 0) << other.err;
        };
        const std::string theirs = hex("50 4D 72 63 0D 00") + "Theirs" + std::string(1, '\0') + "their song data";
        const bool failed = pack("my record", finished);
        EXPECT_EQ(failed, !finished);
        EXPECT_EQ(dir.read("out.rec"), finished ? "my record" : theirs);
        EXPECT_EQ(names(), (std::vector<std::string>{"in.mid", "out.rec"}));
    }
}

// Another run that publishes its record while this one holds the output unbegun (waiting for
// its input) or as it takes it, with the same size and, as on a file system whose times have
// whole seconds, the same modification time as the file found: this run's failure leaves that
// record as it is. The file found is held shared from the open, so the other run cannot take
// it to write it, and writes a new file beside it; between the open and that lock, the
// folder's lock keeps it from taking it, also for an output named through a symbolic link.
TEST_F(OutputSeam, AFailingRunKeepsARecordPublishedWithinOneTickOfTheFileFound)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.mid", "their song data");
    const std::string theirs = hex("50 4D 72 63 0D 00") + "Theirs" + std::string(1, '\0') + "their song data";
    const struct {
        const char* when;
        bool throughLink;
    } cases[] = {{"waits", false}, {"takes", false}, {"opens", false},
                 {"waits", true},  {"takes", true},  {"opens", true}};
    for (const auto& [when, throughLink] : cases) {
        const std::string moment = when;
        const bool begun = moment == "takes";
        SCOPED_TRACE(std::string("published while this run ") + when + (throughLink ? ", through a link" : ""));
        fs::remove(dir / "out.rec");
        fs::remove(dir / "link.rec");
        if (throughLink) {
            fs::create_symlink("out.rec", dir / "link.rec");
        }
        dir.write("out.rec", std::string(theirs.size(), 'o'));
        struct stat found {};
        ASSERT_EQ(::stat(out().c_str(), &found), 0);
        const auto publish = [&] {
            const RunResult other = run({"-type", "midi", "-name", "Theirs", "-midFile", "in.mid", "-o", "out.rec"},
                                        dir.path());
            ASSERT_EQ(other.exitCode, 0) << other.err;
            // The same tick of a coarse clock: nothing in size or time tells the files apart.
            const struct timespec times[2] = {found.st_atim, found.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, out().c_str(), times, 0), 0);
        };
        ::testing::internal::CaptureStderr();
        try {
            if (moment == "opens") {
                // Between the open of the file and its lock.
                hooks.stepBefore = "status";
                hooks.step = publish;
            }
            OutputFile output = openOutputFile(throughLink ? (dir / "link.rec").string() : out());
            if (begun) {
                hooks.stepBefore = "lock";
                hooks.step = publish;
                output.write("mine");
            } else if (moment == "waits") {
                publish();
            }
            fatalError("Failed.");
        } catch (const RunEnded&) {
        }
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Failed.\n");
        EXPECT_EQ(dir.read("out.rec"), theirs);
        EXPECT_EQ(names(), throughLink ? (std::vector<std::string>{"in.mid", "link.rec", "out.rec"})
                                       : (std::vector<std::string>{"in.mid", "out.rec"}));
    }
}

// A file that something else holds locked (a run writing it in place) is never written over:
// this run writes a new file beside it and renames that into place, and the locked file
// keeps its bytes, so no mix of the two runs' bytes can come of it.
TEST_F(OutputSeam, ALockedFileIsNotWrittenOver)
{
    dir.write("out.rec", "their bytes, written in place");
    const int holder = ::open((dir / "out.rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(pack("mine"));
    EXPECT_EQ(dir.read("out.rec"), "mine");
    std::string held(100, '\0');
    const ssize_t got = ::pread(holder, held.data(), held.size(), 0);
    ::close(holder);
    held.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(held, "their bytes, written in place");
    EXPECT_EQ(names(), std::vector<std::string>{"out.rec"});
}

// Written in place (a folder that refuses new names), the output is emptied before its
// first byte: a kill leaves a prefix of the record at most, never a new header on an old tail.
TEST_F(OutputSeam, AKillInPlaceLeavesAPrefixOfTheRecordAtMost)
{
    dir.write("out.rec", std::string(100000, 'o'));
    refuseNewNames();
    const ino_t inode = inodeOf(dir / "out.rec");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile output = openOutputFile(out());
        output.write("NEW HEADER");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(dir.read("out.rec"), "NEW HEADER");
    EXPECT_EQ(inodeOf(dir / "out.rec"), inode);
}

// Written in place, a foreign lock is waited for a bounded time (the clock is the test's),
// then the run fails with the output untouched.
TEST_F(OutputSeam, InPlaceAForeignLockIsWaitedForABoundedTime)
{
    dir.write("out.rec", "old");
    refuseNewNames();
    const int holder = ::open((dir / "out.rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_TRUE(pack("new"));
    ::close(holder);
    EXPECT_EQ(err, "File \"" + out() + "\" is locked by another program.\n");
    EXPECT_EQ(dir.read("out.rec"), "old");
    EXPECT_GE(fakeNow, 3000);
    EXPECT_LT(fakeNow, 3100);
    // Released within the wait, the lock is taken and the record written.
    const int again = ::open((dir / "out.rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(again, LOCK_EX), 0);
    fakeNow = 0;
    static int released = -1;
    released = again;
    outputCalls.pause = [](std::int64_t milliseconds) {
        fakeNow += milliseconds;
        if (fakeNow >= 1000) {
            (void)::flock(released, LOCK_UN);
        }
    };
    EXPECT_FALSE(pack("new"));
    ::close(again);
    EXPECT_EQ(dir.read("out.rec"), "new");
    EXPECT_GE(fakeNow, 1000);
}

// Written in place, a run that waited for the lock finds another run's record at the path by
// then (that run may write the folder, and renamed its file into place): that record is the
// output now, written in place in its turn, so the last to finish holds the path, and the file
// this run opened, no longer at the path, is not written.
TEST_F(OutputSeam, InPlaceARecordPutAtThePathDuringTheWaitIsTheOneWritten)
{
    dir.write("out.rec", "old");
    refuseNewNames();
    static int holder = -1;
    holder = ::open((dir / "out.rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    static fs::path folder;
    folder = dir.path();
    outputCalls.pause = [](std::int64_t milliseconds) {
        fakeNow += milliseconds;
        if (holder >= 0) {
            // The other run finishes: its record is renamed over the path, and its lock goes.
            std::FILE* file = std::fopen((folder / ".theirs").c_str(), "wb");
            std::fputs("their record", file);
            std::fclose(file);
            std::filesystem::rename(folder / ".theirs", folder / "out.rec");
            ::close(std::exchange(holder, -1));
        }
    };
    const int old = ::open((dir / "out.rec").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(pack("my record")) << err;
    EXPECT_EQ(dir.read("out.rec"), "my record");
    std::string held(100, '\0');
    const ssize_t got = ::pread(old, held.data(), held.size(), 0);
    ::close(old);
    held.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(held, "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.rec"});
}

// Written in place, a run that waited for the lock and then fails leaves the file empty and
// dated 1970, as any failed run in place does, even where another run finished its record
// there during the wait (written in place too, or renamed into place): the folder takes no
// new name, so the file is emptied before this run's first byte. It is as if this run had
// come after the other, as it did for the lock; a build makes the output again.
TEST_F(OutputSeam, InPlaceARunThatWaitedForTheLockAndFailsLeavesTheFileEmptyAndDated)
{
    for (const bool renamedIn : {false, true}) {
        SCOPED_TRACE(renamedIn ? "their record renamed into place" : "their record written in place");
        fs::remove(dir / "out.rec");
        dir.write("out.rec", "old");
        refuseNewNames();
        static int holder = -1;
        static bool rename = false;
        static fs::path folder;
        holder = ::open(out().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        rename = renamedIn;
        folder = dir.path();
        fakeNow = 0;
        outputCalls.pause = [](std::int64_t milliseconds) {
            fakeNow += milliseconds;
            if (holder < 0) {
                return;
            }
            // The other run finishes during the wait, and its lock goes.
            if (rename) {
                writeFile(folder / ".theirs", "their record");
                fs::rename(folder / ".theirs", folder / "out.rec");
            } else {
                ASSERT_EQ(::ftruncate(holder, 0), 0);
                ASSERT_EQ(::pwrite(holder, "their record", 12, 0), 12);
            }
            ::close(std::exchange(holder, -1));
        };
        const ino_t inode = inodeOf(dir / "out.rec");
        EXPECT_TRUE(pack("my record", false));
        EXPECT_EQ(err, "Failed.\n");
        EXPECT_EQ(dir.read("out.rec"), "");
        EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
        EXPECT_EQ(inodeOf(dir / "out.rec") == inode, !renamedIn);
        EXPECT_EQ(names(), std::vector<std::string>{"out.rec"});
        outputCalls.pause = fakePause;
    }
}

// A cut that fails (in finish, and again in the cleanup) never leaves the new header on the
// old tail at the path: the path then holds nothing, and the message gives the reason.
TEST_F(OutputSeam, AFailingCutNeverLeavesANewHeaderOnAnOldTail)
{
    for (const bool severalNames : {false, true}) {
        SCOPED_TRACE(severalNames ? "an output with a second name" : "an output with one name");
        fs::remove(dir / "out.rec");
        fs::remove(dir / "second.rec");
        dir.write("out.rec", std::string(1000, 'o'));
        if (severalNames) {
            fs::create_hard_link(dir / "out.rec", dir / "second.rec");
        }
        hooks.failing = "truncate";
        hooks.error = EIO;
        // The new file beside a file with other names starts empty: its cut is not needed.
        const bool failed = pack("new");
        if (severalNames) {
            EXPECT_FALSE(failed) << err;
            EXPECT_EQ(dir.read("out.rec"), "new");
            EXPECT_EQ(dir.read("second.rec"), std::string(1000, 'o'));
            continue;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(err, "Could not write file \"" + out() + "\": Input/output error.\n");
        EXPECT_FALSE(dir.exists("out.rec"));
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
}

// The 1970 date is checked, not trusted: a file system that refuses it (EPERM on a file the
// run does not own) or ignores it (a call that succeeds and changes nothing) gets a second
// line that names the file, so the user knows to remove it.
TEST_F(OutputSeam, ADateThatDoesNotHoldIsToldOnASecondLine)
{
    for (const bool ignored : {false, true}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(ignored ? "ignored" : "refused") + (inPlace ? ", in place" : ", renamed away"));
            dir.write("out.rec", "old");
            if (inPlace) {
                refuseNewNames();
            }
            if (ignored) {
                outputCalls.setTimes = [](int, const struct timespec*) { return 0; };
            } else {
                hooks.failing = "setTimes";
                hooks.error = EPERM;
            }
            EXPECT_TRUE(pack("new", false));
            EXPECT_EQ(err, "Failed.\n" + undatedLine(out()));
            EXPECT_EQ(dir.read("out.rec"), "");
            EXPECT_NE(dir.modifiedTime("out.rec"), 0);
            outputCalls.setTimes = setTimesHook;
            outputCalls.open = openHook;
            outputCalls.renameWithoutReplacing = renameWithoutReplacingHook;
            hooks = {};
        }
    }
    // Where the date holds, the failure is one line.
    EXPECT_TRUE(pack("new", false));
    EXPECT_EQ(err, "Failed.\n");
    EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
}

// A name made for the output's file between its open and its first byte keeps the old record:
// the link count is read as the file is taken.
TEST_F(OutputSeam, ANameMadeBeforeTheFirstByteKeepsTheOldRecord)
{
    // Before the lock, or between the look at the link count and the rename away.
    for (const char* when : {"lock", "renameWithoutReplacing"}) {
        for (const bool finished : {true, false}) {
            SCOPED_TRACE(std::string(finished ? "finished" : "failed") + ", made before " + when);
            fs::remove(dir / "out.rec");
            fs::remove(dir / "late.rec");
            dir.write("out.rec", "old");
            hooks.stepBefore = when;
            hooks.step = [this] { fs::create_hard_link(dir / "out.rec", dir / "late.rec"); };
            pack("new", finished);
            EXPECT_EQ(dir.read("late.rec"), "old");
            if (finished) {
                EXPECT_EQ(dir.read("out.rec"), "new");
            }
            EXPECT_EQ(names(), (std::vector<std::string>{"late.rec", "out.rec"}));
        }
    }
}

// A new name or mode that the user gives the output while the run waits for its input (before
// the open's first byte, or as the file is taken) makes no other run's record of it: the
// failing run still leaves an empty file dated 1970 at the path, and the other name keeps the
// old record.
TEST_F(OutputSeam, ANewNameOrModeMidRunStillLeavesTheFailedOutputEmptyAndDated)
{
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"hard link", [this] { fs::create_hard_link(dir / "out.rec", dir / "late.rec"); }},
        {"chmod", [this] { ASSERT_EQ(::chmod((dir / "out.rec").c_str(), 0640), 0); }},
    };
    for (const auto& [change, makeChange] : changes) {
        for (const bool begun : {false, true}) {
            SCOPED_TRACE(std::string(change) + (begun ? ", at the first byte" : ", while waiting for the input"));
            fs::remove(dir / "out.rec");
            fs::remove(dir / "late.rec");
            dir.write("out.rec", "old");
            ::testing::internal::CaptureStderr();
            try {
                OutputFile output = openOutputFile(out());
                if (begun) {
                    hooks.stepBefore = "lock";
                    hooks.step = makeChange;
                    output.write("new");
                } else {
                    makeChange();
                }
                fatalError("Failed.");
            } catch (const RunEnded&) {
            }
            err = ::testing::internal::GetCapturedStderr();
            if (dir.exists("late.rec") && RECPACK_RENAMEAT2 == 0) {
                // Without a way to swap two names, the file found stays, and the user is told.
                EXPECT_EQ(err, "Failed.\n" + undatedLine(out()));
                EXPECT_EQ(dir.read("out.rec"), "old");
            } else {
                EXPECT_EQ(err, "Failed.\n");
                EXPECT_EQ(dir.read("out.rec"), "");
                EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
            }
            if (dir.exists("late.rec")) {
                EXPECT_EQ(dir.read("late.rec"), "old");
            }
            for (const std::string& name : names()) {
                EXPECT_FALSE(name.starts_with('.')) << name;
            }
        }
    }
}

// Every file a run creates is private (0600) while it is written; the record gets its final
// mode before it is put at the path: the old file's, or a new file's under the umask.
TEST_F(OutputSeam, TemporaryFilesArePrivateUntilTheRecordIsWhole)
{
    const mode_t mask = ::umask(022);
    for (const char* start : {"new", "hard-linked"}) {
        SCOPED_TRACE(start);
        fs::remove(dir / "out.rec");
        fs::remove(dir / "other.rec");
        if (std::string(start) == "hard-linked") {
            dir.write("out.rec", "old");
            fs::permissions(dir / "out.rec", static_cast<fs::perms>(0664));
            fs::create_hard_link(dir / "out.rec", dir / "other.rec");
        }
        std::vector<mode_t> seen;
        {
            OutputFile output = openOutputFile(out());
            output.write("new");
            for (const std::string& name : names()) {
                if (name.starts_with(".out.rec.recpack-")) {
                    seen.push_back(modeOf(dir / name));
                }
            }
            output.finish();
        }
        EXPECT_EQ(seen, std::vector<mode_t>{0600});
        EXPECT_EQ(modeOf(dir / "out.rec"), std::string(start) == "new" ? 0644U : 0664U);
    }
    ::umask(mask);
}

// Whatever a run leaves at the path (an empty file dated 1970 after a failure or a signal,
// before its first byte or after) has the mode a new output gets or the mode of the file found
// there, never the private mode of the run's own file while written; so a good run after a
// failed one gives the record the mode it would have had without the failure.
TEST_F(OutputSeam, WhatARunLeavesHasTheModeOfANewOutputOrOfTheFileFound)
{
    RECPACK_POSIX_ONLY();
    const mode_t mask = ::umask(022);
    enum class End { failsBeforeItsFirstByte, failsAfterWriting, signalBeforeItsFirstByte, signalAfterWriting };
    const struct {
        const char* start;
        mode_t mode;  // what the path must have afterwards
    } starts[] = {
        {"a new output", 0644},
        {"a new output through a link to nothing", 0644},
        {"one name", 0640},
        {"two names", 0640},
        {"locked by another program", 0640},
    };
    for (const auto& start : starts) {
        for (const End end : {End::failsBeforeItsFirstByte, End::failsAfterWriting, End::signalBeforeItsFirstByte,
                              End::signalAfterWriting}) {
            const std::string name(start.start);
            SCOPED_TRACE(name + ", ending " + std::to_string(static_cast<int>(end)));
            for (const std::string& file : dir.names(true)) {
                fs::remove(dir / file);
            }
            std::string path = out();
            int holder = -1;
            if (name == "a new output through a link to nothing") {
                fs::create_symlink("out.rec", dir / "link.rec");
                path = (dir / "link.rec").string();
            } else if (name != "a new output") {
                dir.write("out.rec", "old");
                ASSERT_EQ(::chmod(out().c_str(), 0640), 0);
            }
            if (name == "two names") {
                fs::create_hard_link(dir / "out.rec", dir / "second.rec");
            }
            if (name == "locked by another program") {
                holder = ::open(out().c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(holder, LOCK_EX), 0);
            }
            const bool begun = end == End::failsAfterWriting || end == End::signalAfterWriting;
            if (end == End::signalBeforeItsFirstByte || end == End::signalAfterWriting) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    OutputFile output = openOutputFile(path);
                    if (begun) {
                        output.write("the new record");
                    }
                    ::raise(SIGTERM);
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
            } else {
                ::testing::internal::CaptureStderr();
                try {
                    OutputFile output = openOutputFile(path);
                    if (begun) {
                        output.write("the new record");
                    }
                    fatalError("Failed.");
                } catch (const RunEnded&) {
                }
                err = ::testing::internal::GetCapturedStderr();
            }
            if (holder >= 0) {
                ::close(holder);
            }
            ASSERT_TRUE(dir.exists("out.rec"));
            EXPECT_EQ(modeOf(dir / "out.rec"), start.mode);
            const std::string left = dir.read("out.rec");
            EXPECT_TRUE(left.empty() || left == "old") << left;
            // The next run, a good one, keeps that mode.
            {
                OutputFile output = openOutputFile(path);
                output.write("the new record");
                output.finish();
            }
            EXPECT_EQ(dir.read("out.rec"), "the new record");
            EXPECT_EQ(modeOf(dir / "out.rec"), start.mode);
        }
    }
    ::umask(mask);
}

// The folder is held from the open on: renamed mid-run, the record lands in it under its
// name; a path component swapped mid-run for a link to another folder, where a file is
// planted at the output's name, changes nothing there.
TEST_F(OutputSeam, TheFolderIsPinnedAtTheOpen)
{
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "failed");
        fs::remove_all(dir / "d");
        fs::remove_all(dir / "d2");
        fs::create_directory(dir / "d");
        writeFile(dir / "d/out.rec", "old");
        ::testing::internal::CaptureStderr();
        try {
            OutputFile output = openOutputFile((dir / "d/out.rec").string());
            output.write("new");
            fs::rename(dir / "d", dir / "d2");
            if (!finished) {
                fatalError("Failed.");
            }
            output.finish();
        } catch (const RunEnded&) {
        }
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(dir / "d2/out.rec"), finished ? "new" : "");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "d2"), fs::directory_iterator{}), 1);
    }
    fs::remove_all(dir / "d2");
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "planted");
    writeFile(dir / "real/out.rec", "old");
    writeFile(dir / "planted/out.rec", "planted");
    fs::create_directory_symlink("real", dir / "d");
    {
        OutputFile output = openOutputFile((dir / "d/out.rec").string());
        output.write("new");
        fs::remove(dir / "d");
        fs::create_directory_symlink("planted", dir / "d");
        output.finish();
    }
    EXPECT_EQ(readFile(dir / "real/out.rec"), "new");
    EXPECT_EQ(readFile(dir / "planted/out.rec"), "planted");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator{}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "planted"), fs::directory_iterator{}), 1);
}

// Random parts as a test plans them: the same for two runs, as equal process numbers in two
// containers might make them, then ones of their own.
std::vector<std::string> plannedParts;
std::string nextPart()
{
    static int fresh = 0;
    if (plannedParts.empty()) {
        return "own" + std::to_string(++fresh);
    }
    std::string part = plannedParts.front();
    plannedParts.erase(plannedParts.begin());
    return part;
}

// Two runs whose temporary names meet, writing one output at once (a new one, and one that
// exists): each passes over the name the other took, both succeed, and the path holds the
// whole record of the one that finished last.
TEST_F(OutputSeam, RunsWhoseTemporaryNamesMeetBothSucceed)
{
    const RandomPartSource previous = replaceRandomPartSource(nextPart);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing output" : "a new output");
        fs::remove(dir / "out.rec");
        if (existing) {
            dir.write("out.rec", "old");
        }
        plannedParts = {"same", "same", "same", "same"};
        OutputFile first = openOutputFile(out());
        OutputFile second = openOutputFile(out());
        first.write("the first run's record");
        second.write("the second run's record");
        first.finish();
        EXPECT_EQ(dir.read("out.rec"), "the first run's record");
        second.finish();
        EXPECT_EQ(dir.read("out.rec"), "the second run's record");
        EXPECT_EQ(names(), std::vector<std::string>{"out.rec"});
    }
    replaceRandomPartSource(previous);
}

// The reasons that the system gives go into the messages: a failed close, cut, rename,
// lock or write says what failed.
TEST_F(OutputSeam, FailuresAfterTheOpenNameTheirReason)
{
    const struct {
        const char* entry;
        int error;
        bool inPlace;
        std::string message;
    } cases[] = {
        {"close", EIO, false, "Could not write file \"OUT\": Input/output error."},
        {"close", EDQUOT, false, "Could not write file \"OUT\": Disk quota exceeded."},
        {"rename", EXDEV, false, "Could not write file \"OUT\": Invalid cross-device link."},
        {"lock", ENOLCK, true, "Could not lock file \"OUT\" for output: No locks available."},
        {"truncate", EROFS, true, "Could not write file \"OUT\": Read-only file system."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        dir.write("out.rec", "old record");
        if (c.inPlace) {
            refuseNewNames();
        }
        hooks.failing = c.entry;
        hooks.error = c.error;
        EXPECT_TRUE(pack("new"));
        std::string message = c.message;
        message.replace(message.find("OUT"), 3, out());
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), message + "\n");
        outputCalls.open = openHook;
        outputCalls.renameWithoutReplacing = renameWithoutReplacingHook;
        hooks = {};
    }
}

// Every call failed in turn, over an existing output with one name, one with two, none, and
// one written in place:
// whatever fails, the path holds the old record, nothing, an empty file, or the whole new
// record, never another mix; the second name keeps the old record; and no name of the run's
// stays behind.
TEST_F(OutputSeam, AnyFailingCallLeavesTheOldRecordNothingEmptyOrTheWholeRecord)
{
    const std::string old(3000, 'o');
    for (const char* start : {"one name", "two names", "none", "in place"}) {
        for (int failAt = 1; failAt < 40; ++failAt) {
            SCOPED_TRACE(std::string(start) + ", call " + std::to_string(failAt) + " fails");
            fs::remove(dir / "out.rec");
            fs::remove(dir / "second.rec");
            if (std::string(start) != "none") {
                dir.write("out.rec", old);
            }
            if (std::string(start) == "two names") {
                fs::create_hard_link(dir / "out.rec", dir / "second.rec");
            }
            outputCalls.open = openHook;
            outputCalls.renameWithoutReplacing = renameWithoutReplacingHook;
            if (std::string(start) == "in place") {
                refuseNewNames();
            }
            hooks = {};
            callCount = 0;
            failingCall = failAt;
            failedEntry.clear();
            const bool failed = pack("the new record");
            SCOPED_TRACE(failedEntry + " failed");
            const bool exists = dir.exists("out.rec");
            const std::string found = exists ? dir.read("out.rec") : "";
            EXPECT_TRUE(!exists || found == old || found.empty() || found == "the new record")
                << found.size() << " bytes";
            if (!failed) {
                EXPECT_EQ(found, "the new record");
            }
            if (exists && found.empty()) {
                EXPECT_TRUE(dir.modifiedTime("out.rec") == 0 || err.ends_with(undatedLine(out()))) << err;
            }
            if (std::string(start) == "two names") {
                EXPECT_EQ(dir.read("second.rec"), old);
            }
            // A name that could not be removed stays, which nothing can help.
            for (const std::string& name : names()) {
                EXPECT_TRUE(name == "out.rec" || name == "second.rec" || failedEntry == "unlink") << name;
                if (name.starts_with('.')) {
                    fs::remove(dir / name);
                }
            }
        }
    }
}

}  // namespace
}  // namespace recpack::test

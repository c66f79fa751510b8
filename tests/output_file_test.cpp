// What a build finds at the output's path however a run ends: the previous file untouched,
// nothing, or the whole new record; after a failure, an empty file dated 1970. Run as
// processes on real files, through every module, and the output file driven directly.
#include "run/fatal_error.h"
#include "support/bytes.h"
#include "support/modules.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"
#include "system/adopted_output.h"
#include "system/files.h"
#include "system/output_calls.h"
#include "system/output_file.h"
#include "system/temporary_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace recpack::test {
namespace {

constexpr std::time_t kOldTime = 1000000000;

// The name a run writes under, once it has one: a hidden file beside the output.
std::string temporaryName(const ScratchDir& dir)
{
    for (const std::string& name : dir.names(true)) {
        if (name.starts_with('.') && name.find(".recpack-") != std::string::npos) {
            return name;
        }
    }
    return {};
}

// The size of the run's temporary file; 0 while it has none.
std::uintmax_t temporarySize(const ScratchDir& dir)
{
    const std::string name = temporaryName(dir);
    std::error_code missing;
    const std::uintmax_t size = name.empty() ? 0 : std::filesystem::file_size(dir / name, missing);
    return missing ? 0 : size;
}

// Lets a run started with `stepped` go on, one system call at a time, until its temporary file
// holds more than the given number of bytes; it then stands still at the entry of its next call.
// False where the run ended first.
bool stepUntilWriting(const ScratchDir& dir, int process, std::uintmax_t before = 0)
{
    while (stepToSystemCall(process) >= 0) {
        if (temporarySize(dir) > before) {
            return true;
        }
    }
    return false;
}

// Waits, however long that takes, until the temporary file holds more than the given number of
// bytes, for a run that cannot be stepped: one that then waits for more of its input (a named
// pipe the test holds open), or a Windows program under Wine. False where the run ended first.
bool waitUntilWriting(const ScratchDir& dir, int process, std::uintmax_t before = 0)
{
    while (!hasEnded(process)) {
        if (temporarySize(dir) > before) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// For a run that cannot be stepped (a Windows program under Wine): waits until the temporary
// file holds more than the given number of bytes, then stops the run with SIGSTOP and waits until
// it stands still, so that it stays mid-copy, however long the test then takes, until SIGCONT.
// False where the run ended first.
bool stopOnceWriting(const ScratchDir& dir, int process, std::uintmax_t before)
{
    return waitUntilWriting(dir, process, before) && stopAndWaitUntilStill(process);
}

// The options of a run that goes on one system call at a time.
RunOptions stepped(RunOptions options)
{
    options.stepped = true;
    return options;
}

class OutputPromises : public ::testing::TestWithParam<Module> {
  protected:
    std::vector<std::string> arguments() const { return packArguments(GetParam(), "in.bin", "out.rec"); }

    ScratchDir dir;
    const RunOptions fixedDates = withFixedDates();
};

// Whether a system call surely changes no file: a run killed right after it leaves what a run
// killed right before it leaves. Any call not named here may change one.
bool changesNoFile(long call)
{
    static const long quiet[] = {
        SYS_arch_prctl, SYS_brk,         SYS_fcntl,     SYS_flock,     SYS_fstat,        SYS_getrandom,
        SYS_lseek,      SYS_mmap,        SYS_mprotect,  SYS_munmap,    SYS_newfstatat,   SYS_pipe2,
        SYS_poll,       SYS_prlimit64,   SYS_read,      SYS_readlink,  SYS_rseq,         SYS_rt_sigaction,
        SYS_rt_sigprocmask, SYS_set_robust_list, SYS_set_tid_address, SYS_statx, SYS_umask,
    };
    return std::find(std::begin(quiet), std::end(quiet), call) != std::end(quiet);
}

// SIGKILL cannot be caught: whenever it comes, the path holds the previous output with its
// time, or nothing, or the whole record, over a longer output and over a shorter one. The run
// is killed at the entry of each of its system calls in turn (but those that follow a call
// which changes no file), and so in every state the files pass through, the run's own file
// written in part included.
TEST_P(OutputPromises, AKilledRunLeavesThePreviousOutputNothingOrTheWholeRecord)
{
    RECPACK_POSIX_ONLY();
    // More than the copy moves in one call, so that some kill comes with part of it written.
    dir.write("in.bin", patterned((std::size_t{1} << 20) + 5000));
    ASSERT_EQ(run(packArguments(GetParam(), "in.bin", "whole.rec"), dir.path(), fixedDates).exitCode, 0);
    const std::string whole = dir.read("whole.rec");
    std::filesystem::remove(dir / "whole.rec");
    for (const std::size_t oldSize : {whole.size() + 4096, std::size_t{10}}) {
        const std::string old(oldSize, 'o');
        bool killedMidWrite = false;
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE("old output of " + std::to_string(oldSize) + " bytes, killed at point " +
                         std::to_string(killAt));
            // A new file each time: cutting a file's data short makes ext4 write it back.
            std::filesystem::remove(dir / "out.rec");
            dir.write("out.rec", old);
            dir.setModifiedTime("out.rec", kOldTime);
            const int process = start(arguments(), dir.path(), stepped(fixedDates));
            int killPoints = 0;
            bool standing = false;
            for (long call = 0, previous = -1; !standing && (call = stepToSystemCall(process)) >= 0; previous = call) {
                standing = (previous < 0 || !changesNoFile(previous)) && ++killPoints == killAt;
            }
            if (!standing) {
                // The run came to its end first: each point has had its kill.
                EXPECT_EQ(finish(process).exitCode, 0);
                EXPECT_EQ(dir.read("out.rec"), whole);
                break;
            }
            const std::string own = temporaryName(dir).empty() ? old : dir.read(temporaryName(dir));
            killedMidWrite = killedMidWrite || (own != old && own != whole);
            ::kill(process, SIGKILL);
            EXPECT_EQ(finish(process).signal, SIGKILL);
            if (dir.exists("out.rec")) {
                const std::string found = dir.read("out.rec");
                EXPECT_TRUE(found == whole || (found == old && dir.modifiedTime("out.rec") == kOldTime))
                    << "a file of " << found.size() << " bytes";
            }
            EXPECT_EQ(dir.names().size(), dir.exists("out.rec") ? 2U : 1U) << "no other visible file";
            for (const std::string& name : dir.names(true)) {
                if (name.starts_with('.')) {
                    std::filesystem::remove(dir / name);
                }
            }
        }
        EXPECT_TRUE(killedMidWrite) << "no kill came while the run's own file held neither the old output nor the record";
    }
}

// SIGTERM, SIGINT and SIGHUP mid-copy: the run leaves an empty output dated 1970 and no
// temporary file, and still ends by the signal.
TEST_P(OutputPromises, AnInterruptedRunLeavesAnEmptyOutputDated1970)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.bin", "");
    std::filesystem::resize_file(dir / "in.bin", std::uintmax_t{8} << 20);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        dir.write("out.rec", "old");
        const int process = start(arguments(), dir.path(), stepped({}));
        ASSERT_TRUE(stepUntilWriting(dir, process, 3));
        ::kill(process, signal);
        letGo(process);
        const RunResult result = finish(process);
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(std::filesystem::file_size(dir / "out.rec"), 0U);
        EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
        EXPECT_EQ(dir.names(true), (std::vector<std::string>{"in.bin", "out.rec"}));
    }
}

// With standard error on a pipe whose reader has gone, a failure still leaves its output as
// promised and ends with exit code 1, not by SIGPIPE.
TEST_P(OutputPromises, AFailureWithABrokenStandardErrorStillLeavesTheOutputEmpty)
{
    dir.write("out.rec", "old");
    RunOptions options;
    options.brokenStderr = true;
    const RunResult result = run(packArguments(GetParam(), "missing.bin", "out.rec"), dir.path(), options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(dir.read("out.rec"), "");
    EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
}

// Another program's lock on the output does not hold the run up: the file is written under
// another name and put in place.
TEST_P(OutputPromises, AForeignLockDoesNotHoldTheRunUp)
{
    dir.write("in.bin", "data");
    ASSERT_EQ(run(packArguments(GetParam(), "in.bin", "whole.rec"), dir.path(), fixedDates).exitCode, 0);
    dir.write("out.rec", "old");
    const int held = ::open((dir / "out.rec").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const RunResult result = run(arguments(), dir.path(), fixedDates);
    ::close(held);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(dir.read("out.rec"), dir.read("whole.rec"));
}

// Runs the program as a user who may write the output but not its folder.
RunOptions withoutTheFolder(const ScratchDir& dir, const std::string& output, RunOptions options)
{
    namespace fs = std::filesystem;
    fs::permissions(dir / output, static_cast<fs::perms>(0666));
    if (::getuid() == 0) {
        options.unprivileged = true;
        // That user may not reach the build folder: the program runs from a copy beside the output.
        fs::copy_file(RECPACK_EXECUTABLE, dir / "recpack", fs::copy_options::overwrite_existing);
        options.executable = (dir / "recpack").string();
        fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    } else {
        fs::permissions(dir.path(), static_cast<fs::perms>(0555));
    }
    return options;
}

// That user is in no group of the test's: run as root, the program keeps none of root's
// supplementary groups, which could let it write what only root's group may.
TEST(OutputPromisesAsAnotherUser, TheUserHasOnlyItsOwnGroup)
{
    RECPACK_POSIX_ONLY();
    if (::getuid() != 0 || !std::filesystem::exists("/usr/bin/id")) {
        GTEST_SKIP() << "needs root and id";
    }
    RunOptions options;
    options.unprivileged = true;
    options.executable = "/usr/bin/id";
    EXPECT_EQ(run({"-u"}, "/", options).out, "65534\n");
    EXPECT_EQ(run({"-G"}, "/", options).out, "65534\n");
}

ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

// Where the folder may not be written but the file may, the file is written in place.
TEST_P(OutputPromises, AnOutputInAFolderThatMayNotBeWrittenIsWrittenInPlace)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.bin", "data");
    ASSERT_EQ(run(packArguments(GetParam(), "in.bin", "whole.rec"), dir.path(), fixedDates).exitCode, 0);
    dir.write("out.rec", std::string(100, 'o'));
    const ino_t inode = inodeOf(dir / "out.rec");
    const RunResult result = run(arguments(), dir.path(), withoutTheFolder(dir, "out.rec", fixedDates));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(dir.read("out.rec"), dir.read("whole.rec"));
    EXPECT_EQ(inodeOf(dir / "out.rec"), inode);
}

// The output through a symbolic link: the file that the link names is written, in its own
// folder, and the link stays a link.
TEST_P(OutputPromises, ASymbolicLinkedOutputWritesTheFileItNames)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.bin", "data");
    ASSERT_EQ(run(packArguments(GetParam(), "in.bin", "whole.rec"), dir.path(), fixedDates).exitCode, 0);
    std::filesystem::create_directory(dir / "real");
    dir.write("real/out.rec", "old");
    std::filesystem::create_symlink("real/out.rec", dir / "link.rec");
    std::filesystem::create_symlink("real/new.rec", dir / "dangling.rec");
    for (const char* link : {"link.rec", "dangling.rec"}) {
        SCOPED_TRACE(link);
        const RunResult result = run(packArguments(GetParam(), "in.bin", link), dir.path(), fixedDates);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link));
        EXPECT_EQ(dir.read(link), dir.read("whole.rec"));
    }
    EXPECT_EQ(dir.names(true), (std::vector<std::string>{"dangling.rec", "in.bin", "link.rec", "real", "whole.rec"}));
}

// A symbolic link to a name that nothing stands at, directly or through another link: a run
// killed before its record is whole leaves nothing there (never an empty file dated now,
// which a build would take as made), and a finished run puts the record there.
TEST(SymbolicLinks, ALinkToNothingGetsNothingUntilTheRecordIsWhole)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    std::filesystem::create_directories(dir / "real");
    std::filesystem::create_directories(dir / "links");
    std::filesystem::create_symlink("real/new.rec", dir / "dangling.rec");
    std::filesystem::create_symlink("../dangling.rec", dir / "links/chain.rec");
    for (const char* link : {"dangling.rec", "links/chain.rec"}) {
        SCOPED_TRACE(link);
        std::filesystem::remove(dir / "in.mid");
        ASSERT_EQ(::mkfifo((dir / "in.mid").c_str(), 0600), 0);
        const int process = start({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", link}, dir.path());
        // Opened once the run has opened the FIFO, its output already open; the run then
        // waits for the FIFO's first bytes.
        const int writer = ::open((dir / "in.mid").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ::kill(process, SIGKILL);
        finish(process);
        ::close(writer);
        EXPECT_FALSE(std::filesystem::exists(dir / "real/new.rec"));
        for (const std::string& name : dir.names(true)) {
            EXPECT_TRUE(name == "dangling.rec" || name == "in.mid" || name == "links" || name == "real") << name;
        }
        std::filesystem::remove(dir / "in.mid");
        dir.write("in.mid", "data");
        const RunResult result = run({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", link}, dir.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(dir.read("real/new.rec"), hex("50 4D 72 63 08 00 53 00") + "data");
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link));
        std::filesystem::remove_all(dir / "real");
        std::filesystem::create_directory(dir / "real");
    }
}

// An output with other names, killed mid-copy or interrupted: those names keep the old record
// whole; the path holds the old record, nothing or the whole new one, and after SIGTERM the
// empty output dated 1970.
TEST_P(OutputPromises, AnOutputsOtherNamesKeepTheOldRecordWhateverEndsTheRun)
{
    RECPACK_POSIX_ONLY();
    dir.write("in.bin", "");
    std::filesystem::resize_file(dir / "in.bin", std::uintmax_t{8} << 20);
    const std::string old(300000, 'o');
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove(dir / "out.rec");
        std::filesystem::remove(dir / "other.rec");
        dir.write("out.rec", old);
        std::filesystem::create_hard_link(dir / "out.rec", dir / "other.rec");
        const int process = start(arguments(), dir.path(), stepped({}));
        ASSERT_TRUE(stepUntilWriting(dir, process, 4096));
        ::kill(process, signal);
        letGo(process);
        EXPECT_EQ(finish(process).signal, signal);
        EXPECT_EQ(dir.read("other.rec"), old);
        if (signal == SIGTERM && RECPACK_RENAMEAT2 != 0) {
            EXPECT_EQ(dir.read("out.rec"), "");
            EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
            EXPECT_EQ(dir.names(true), (std::vector<std::string>{"in.bin", "other.rec", "out.rec"}));
        } else if (signal == SIGTERM) {
            // Without a way to swap two names, the old file cannot be replaced by the empty
            // one without a risk of replacing another run's record: it stays as it was.
            EXPECT_EQ(dir.read("out.rec"), old);
            EXPECT_EQ(dir.names(true), (std::vector<std::string>{"in.bin", "other.rec", "out.rec"}));
        } else {
            EXPECT_EQ(dir.read("out.rec"), old);
        }
        for (const std::string& name : dir.names(true)) {
            if (name.starts_with('.')) {
                std::filesystem::remove(dir / name);
            }
        }
    }
}

// Runs in separate process-number namespaces (as in containers that share a build folder)
// have equal process numbers; their temporary names still differ, so two of them writing one
// output at once both succeed and the path holds the whole record of one, for every module. The
// names that meet are also driven through the output itself, deterministically, in
// OutputSeam.RunsWhoseTemporaryNamesMeetBothSucceed.
TEST(OutputInNamespaces, RunsWithEqualProcessNumbersDoNotMeet)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    RunOptions inANamespace = withFixedDates();
    inANamespace.executable = "/usr/bin/unshare";
    if (::getuid() != 0 || run({"-p", "-f", "true"}, dir.path(), inANamespace).exitCode != 0) {
        GTEST_SKIP() << "needs root and unshare";
    }
    dir.write("a.bin", std::string(3 << 20, 'a'));
    dir.write("b.bin", std::string((3 << 20) - 7, 'b'));
    for (const Module& module : allModules()) {
        SCOPED_TRACE(module.type);
        ASSERT_EQ(run(packArguments(module, "a.bin", "a.rec"), dir.path(), withFixedDates()).exitCode, 0);
        ASSERT_EQ(run(packArguments(module, "b.bin", "b.rec"), dir.path(), withFixedDates()).exitCode, 0);
        const std::string aRecord = dir.read("a.rec");
        const std::string bRecord = dir.read("b.rec");
        for (const bool existing : {false, true}) {
            for (int round = 0; round < 5; ++round) {
                SCOPED_TRACE(std::string(existing ? "over an existing output" : "a new output") + ", round " +
                             std::to_string(round));
                std::filesystem::remove(dir / "out.rec");
                if (existing) {
                    dir.write("out.rec", "old");
                }
                std::vector<int> runs;
                for (const char* input : {"a.bin", "b.bin"}) {
                    std::vector<std::string> arguments{"-p", "-f", RECPACK_EXECUTABLE};
                    for (const std::string& argument : packArguments(module, input, "out.rec")) {
                        arguments.push_back(argument);
                    }
                    runs.push_back(start(arguments, dir.path(), inANamespace));
                }
                for (const int process : runs) {
                    const RunResult result = finish(process);
                    EXPECT_EQ(result.exitCode, 0) << result.err;
                }
                const std::string out = dir.read("out.rec");
                EXPECT_TRUE(out == aRecord || out == bRecord) << out.size() << " bytes";
                EXPECT_EQ(dir.names(true),
                          (std::vector<std::string>{"a.bin", "a.rec", "b.bin", "b.rec", "out.rec"}));
            }
        }
    }
}

// A line of a process's /proc status file, such as "SigBlk:", without its name; empty where
// the process is gone.
std::string procStatusLine(int process, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name)) {
            return line.substr(name.size());
        }
    }
    return {};
}

// Whether the signal is in a /proc status mask such as "\t0000000000004000".
bool inMask(const std::string& mask, int signal)
{
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1U) != 0;
}

// Waits until a run waits in the open of a named pipe, for a reader, which it does until one
// comes (Linux's /proc tells where a process waits); false where the run ended first.
bool waitUntilOpeningPipe(int process)
{
    const std::string wchan = "/proc/" + std::to_string(process) + "/wchan";
    while (!hasEnded(process)) {
        std::ifstream file(wchan);
        std::string waitsIn;
        std::getline(file, waitsIn);
        if (waitsIn == "wait_for_partner" || waitsIn == "fifo_open") {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// An output that is a named pipe waits in its open for a reader; SIGTERM (or Ctrl+C) there ends
// the run at once, instead of being held back until a reader comes.
TEST(Signals, OneWhileTheOutputPipeWaitsForAReaderEndsTheRun)
{
    RECPACK_POSIX_ONLY();
    if (!std::filesystem::exists("/proc/self/wchan")) {
        GTEST_SKIP() << "needs Linux's /proc";
    }
    ScratchDir dir;
    dir.write("in.mid", "song");
    ASSERT_EQ(::mkfifo((dir / "out.rec").c_str(), 0600), 0);
    const int process = start({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", "out.rec"}, dir.path());
    ASSERT_TRUE(waitUntilOpeningPipe(process)) << "the run ended without a reader";
    EXPECT_FALSE(inMask(procStatusLine(process, "SigBlk:"), SIGTERM));
    ::kill(process, SIGTERM);
    // Whether the signal stays pending, held back, or ends the run.
    for (;;) {
        const std::string state = procStatusLine(process, "State:");
        if (state.empty() || state.find('Z') != std::string::npos) {
            break;
        }
        if (inMask(procStatusLine(process, "SigBlk:"), SIGTERM) && inMask(procStatusLine(process, "ShdPnd:"), SIGTERM)) {
            ADD_FAILURE() << "SIGTERM is held back";
            break;
        }
        std::this_thread::yield();
    }
    // A reader lets a run that held the signal go on, to end it.
    const int reader = ::open((dir / "out.rec").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const RunResult result = finish(process);
    ::close(reader);
    EXPECT_EQ(result.signal, SIGTERM);
}

// A run whose output is a named pipe without a reader waits in its open holding nothing of its
// folder: another run in that folder still takes its output for its record (which keeps its
// inode), and one written in place (a folder that refuses that run new names) does not wait
// for the folder, and succeeds.
TEST(FolderLock, ARunWaitingForAReaderOfItsOutputPipeHoldsUpNoOtherRunInTheFolder)
{
    RECPACK_POSIX_ONLY();
    if (!std::filesystem::exists("/proc/self/wchan")) {
        GTEST_SKIP() << "needs Linux's /proc";
    }
    const Module& module = allModules().front();
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "renamed away");
        ScratchDir dir;
        dir.write("in.bin", "data");
        ASSERT_EQ(run(packArguments(module, "in.bin", "whole.rec"), dir.path()).exitCode, 0);
        dir.write("out.rec", "old");
        const ino_t inode = inodeOf(dir / "out.rec");
        ASSERT_EQ(::mkfifo((dir / "pipe.rec").c_str(), 0666), 0);
        const int waiting = start(packArguments(module, "in.bin", "pipe.rec"), dir.path());
        ASSERT_TRUE(waitUntilOpeningPipe(waiting)) << "the run ended without a reader";
        const RunResult result = run(packArguments(module, "in.bin", "out.rec"), dir.path(),
                                     inPlace ? withoutTheFolder(dir, "out.rec", {}) : RunOptions{});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(dir.read("out.rec"), dir.read("whole.rec"));
        EXPECT_EQ(inodeOf(dir / "out.rec"), inode);
        ::kill(waiting, SIGTERM);
        EXPECT_EQ(finish(waiting).signal, SIGTERM);
    }
}

// A signal while the run waits for its input (a named pipe that has no data yet) leaves the
// output as a failure at that point does: empty and dated 1970, over a file with one name
// and over one with two, whose other name keeps the old record.
TEST(Signals, OneWhileTheRunWaitsForItsInputLeavesTheOutputEmptyAndDated1970)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "in.mid").c_str(), 0600), 0);
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "with a second name" : "with one name");
        std::filesystem::remove(dir / "second.rec");
        dir.write("out.rec", "old");
        if (secondName) {
            std::filesystem::create_hard_link(dir / "out.rec", dir / "second.rec");
        }
        const int process = start({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", "out.rec"}, dir.path());
        // Open once the run has opened the pipe, its output already open.
        const int writer = ::open((dir / "in.mid").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ::kill(process, SIGTERM);
        const RunResult result = finish(process);
        ::close(writer);
        EXPECT_EQ(result.signal, SIGTERM);
        if (secondName && RECPACK_RENAMEAT2 == 0) {
            // Without a way to swap two names, the file stays as it was (see below).
            EXPECT_EQ(dir.read("out.rec"), "old");
        } else {
            EXPECT_EQ(dir.read("out.rec"), "");
            EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
        }
        if (secondName) {
            EXPECT_EQ(dir.read("second.rec"), "old");
        }
        EXPECT_EQ(dir.names(true).size(), secondName ? 3U : 2U);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, OutputPromises, ::testing::ValuesIn(allModules()),
                         [](const auto& testCase) { return std::string(testCase.param.type); });

// An input that shrinks during the copy gives no record: the bytes copied match no version
// of the file.
TEST(InputChanges, AnInputTruncatedMidCopyIsRefused)
{
    // The run stands still between two steps of its copy while its input is cut. A Windows
    // program under Wine cannot be stepped: it is stopped once it has written a part of an input
    // of a gibibyte, which it copies for seconds.
    const bool underWine = programsRunUnderWine();
    for (const Module& module : allModules()) {
        SCOPED_TRACE(module.type);
        ScratchDir dir;
        dir.write("in.bin", "");
        std::filesystem::resize_file(dir / "in.bin", underWine ? std::uintmax_t{1} << 30 : std::uintmax_t{8} << 20);
        dir.write("out.rec", "old");
        RunOptions options;
        options.stepped = !underWine;
        options.stderrPath = (dir / "err.txt").string();
        const int process = start(packArguments(module, "in.bin", "out.rec"), dir.path(), options);
        if (underWine) {
            ASSERT_TRUE(stopOnceWriting(dir, process, std::uintmax_t{1} << 20));
        } else {
            ASSERT_TRUE(stepUntilWriting(dir, process, std::uintmax_t{1} << 20));
        }
        std::filesystem::resize_file(dir / "in.bin", 1000);
        if (underWine) {
            ::kill(process, SIGCONT);
        } else {
            letGo(process);
        }
        const RunResult result = finish(process);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(dir.read("err.txt"), "File \"in.bin\" changed while it was read.\n");
        EXPECT_EQ(std::filesystem::file_size(dir / "out.rec"), 0U);
        EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
    }
}

#ifdef RECPACK_WINDOWS_FILE_HOLDER
// Waits, however long the holder takes to start, until it has made its marker; false where it
// ended first.
bool waitForMarker(const ScratchDir& dir, const std::string& marker, int holderProcess)
{
    while (!dir.exists(marker)) {
        if (hasEnded(holderProcess)) {
            return dir.exists(marker);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Windows refuses to cut a file of which another program has a view mapped: a Ctrl+C mid-copy
// while a program maps the run's own file still leaves the path empty and dated 1970, never the
// part of the record written so far, and no temporary file.
TEST(OutputOnWindows, CtrlCMidCopyWhileAnotherProgramMapsTheRunsFileLeavesItEmpty)
{
    ScratchDir dir;
    dir.write("in.bin", "");
    std::filesystem::resize_file(dir / "in.bin", std::uintmax_t{4} << 30);
    dir.write("out.rec", "old");
    const int process =
        start({"-type", "midi", "-name", "S", "-midFile", "in.bin", "-o", "out.rec"}, dir.path());
    // The run stands still mid-copy while the holder starts, which takes Wine a while: else it
    // could finish its copy first on a busy machine.
    ASSERT_TRUE(stopOnceWriting(dir, process, std::uintmax_t{1} << 20));
    RunOptions holder;
    holder.executable = RECPACK_WINDOWS_FILE_HOLDER;
    // Held until the marker goes.
    const int holderProcess = start({temporaryName(dir), "held", "3600", "map"}, dir.path(), holder);
    ASSERT_TRUE(waitForMarker(dir, "held", holderProcess));
    ::kill(process, SIGINT);
    ::kill(process, SIGCONT);
    const RunResult result = finish(process);
    // The holder closes the file once the marker goes: a file removed while it was held goes
    // then.
    std::filesystem::remove(dir / "held");
    EXPECT_EQ(finish(holderProcess).exitCode, 0);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.rec"), 0U);
    EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
    EXPECT_EQ(dir.names(true), (std::vector<std::string>{"in.bin", "out.rec"}));
}

// On Windows, an output that another program holds open cannot be replaced: the run tries
// for a few seconds, then fails with the output untouched and no temporary file left. So
// with a holder that lets others only read the file, as .NET's File.OpenRead does.
TEST(OutputOnWindows, AnOutputHeldOpenByAnotherProgramIsWaitedForABoundedTime)
{
    for (const std::vector<std::string>& sharing : {std::vector<std::string>{}, std::vector<std::string>{"read"}}) {
        SCOPED_TRACE(sharing.empty() ? "sharing reading and writing" : "sharing only reading");
        ScratchDir dir;
        dir.write("in.mid", "data");
        dir.write("out.rec", "old");
        RunOptions holder;
        holder.executable = RECPACK_WINDOWS_FILE_HOLDER;
        // Held until the marker goes: a run that ends while the holder still holds the file waited
        // a bounded time.
        std::vector<std::string> holding{"out.rec", "held", "3600"};
        holding.insert(holding.end(), sharing.begin(), sharing.end());
        const int holderProcess = start(holding, dir.path(), holder);
        ASSERT_TRUE(waitForMarker(dir, "held", holderProcess));
        const auto started = std::chrono::steady_clock::now();
        const RunResult result =
            run({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", "out.rec"}, dir.path());
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(hasEnded(holderProcess));
        ::kill(holderProcess, SIGKILL);
        finish(holderProcess);
        EXPECT_EQ(result.err, "File \"out.rec\" is locked by another program.\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(dir.read("out.rec"), "old");
        // It tried for a while: it waits longer than this, however fast the machine.
        EXPECT_GE(waited, std::chrono::seconds(2));
        EXPECT_EQ(dir.names(true), (std::vector<std::string>{"held", "in.mid", "out.rec"}));
    }
}
#endif

#ifdef RECPACK_WINDOWS_OPEN_INTERRUPTER
// The console handler is set before the output's first file is created, and a Ctrl+C during
// the open waits until the output is guarded: a Ctrl+C just before or just after the file under
// the run's own name is created leaves, as one mid-copy does, the path empty and dated 1970 and
// no temporary file, over an old output and where there was none.
TEST(OutputOnWindows, CtrlCWhileTheOutputIsOpenedLeavesNoTemporaryFile)
{
    for (const char* when : {"before", "after"}) {
        for (const bool oldOutput : {true, false}) {
            SCOPED_TRACE(std::string("Ctrl+C ") + when + " the first file, " + (oldOutput ? "an old output" : "none"));
            ScratchDir dir;
            if (oldOutput) {
                dir.write("out.rec", "old");
            }
            RunOptions interrupter;
            interrupter.executable = RECPACK_WINDOWS_OPEN_INTERRUPTER;
            const RunResult result = run({"out.rec", when}, dir.path(), interrupter);
            // Ended by the console event, as Ctrl+C ends a Windows program, and not by a
            // refused argument (2) or by outliving the event (3).
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.exitCode, 2);
            EXPECT_NE(result.exitCode, 3);
            EXPECT_EQ(dir.names(true), std::vector<std::string>{"out.rec"});
            if (dir.exists("out.rec")) {
                EXPECT_EQ(dir.read("out.rec"), "");
                EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
            }
        }
    }
}

// An output that turns out to be the run's input is left alone (the run then fails with a
// message): its file under the run's own name was made at the open, and a Ctrl+C from then on
// removes it, and leaves the file at the path as it was.
TEST(OutputOnWindows, CtrlCOnceTheOutputIsLeftAloneLeavesNoTemporaryFile)
{
    ScratchDir dir;
    dir.write("out.rec", "old");
    const std::time_t dated = dir.modifiedTime("out.rec");
    RunOptions interrupter;
    interrupter.executable = RECPACK_WINDOWS_OPEN_INTERRUPTER;
    const RunResult result = run({"out.rec", "left"}, dir.path(), interrupter);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.exitCode, 2);
    EXPECT_NE(result.exitCode, 3);
    EXPECT_EQ(dir.names(true), std::vector<std::string>{"out.rec"});
    EXPECT_EQ(dir.read("out.rec"), "old");
    EXPECT_EQ(dir.modifiedTime("out.rec"), dated);
}
#endif

// Ctrl+C (which Wine makes of SIGINT) mid-copy: the console handler stops the writer before it
// touches the file, so the path holds an empty output dated 1970, never headerless bytes or a
// partial file with a current date, and no temporary file stays. The other names of the file
// found at the path keep it, and a record that another run put at the path meanwhile stays,
// also where it has the file index of the file found there at the start: a file system may
// give the number of a file that was replaced to the next one made (ext4 does, under Wine).
TEST(OutputOnWindows, CtrlCMidCopyLeavesAnEmptyOutputDated1970)
{
    if (!programsRunUnderWine()) {
        GTEST_SKIP() << "Windows programs only";
    }
    enum class Before {
        oldOutput,
        oldOutputWithASecondName,
        noOutput,
        anotherRunsRecordMeanwhile,
        anotherRunsRecordOnTheOldNumber
    };
    ScratchDir dir;
    dir.write("in.bin", "");
    std::filesystem::resize_file(dir / "in.bin", std::uintmax_t{4} << 30);
    for (const Before before : {Before::oldOutput, Before::oldOutput, Before::oldOutputWithASecondName,
                                Before::noOutput, Before::anotherRunsRecordMeanwhile,
                                Before::anotherRunsRecordOnTheOldNumber}) {
        SCOPED_TRACE("case " + std::to_string(static_cast<int>(before)));
        std::vector<std::string> names{"in.bin", "out.rec"};
        if (before != Before::noOutput) {
            dir.write("out.rec", "old");
        }
        if (before == Before::oldOutputWithASecondName) {
            std::filesystem::create_hard_link(dir / "out.rec", dir / "second.rec");
            names.emplace_back("second.rec");
        }
        const int process =
            start({"-type", "midi", "-name", "S", "-midFile", "in.bin", "-o", "out.rec"}, dir.path());
        // Stopped mid-copy while the test changes the folder, so that it cannot finish first.
        ASSERT_TRUE(stopOnceWriting(dir, process, std::uintmax_t{1} << 20));
        const bool theirs =
            before == Before::anotherRunsRecordMeanwhile || before == Before::anotherRunsRecordOnTheOldNumber;
        if (before == Before::anotherRunsRecordOnTheOldNumber) {
            // One record replaces the old file, whose number the next file made may then take.
            dir.write("first.rec", "a first record");
            std::filesystem::rename(dir / "first.rec", dir / "out.rec");
        }
        if (theirs) {
            dir.write("theirs.rec", "their record");
            std::filesystem::rename(dir / "theirs.rec", dir / "out.rec");
        }
        ::kill(process, SIGINT);
        ::kill(process, SIGCONT);
        const RunResult result = finish(process);
        EXPECT_NE(result.exitCode, 0);
        if (theirs) {
            EXPECT_EQ(dir.read("out.rec"), "their record");
        } else {
            EXPECT_EQ(std::filesystem::file_size(dir / "out.rec"), 0U);
            EXPECT_EQ(dir.modifiedTime("out.rec"), 0);
        }
        if (before == Before::oldOutputWithASecondName) {
            EXPECT_EQ(dir.read("second.rec"), "old");
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.names(true), names);
        std::filesystem::remove(dir / "out.rec");
        std::filesystem::remove(dir / "second.rec");
    }
}

// Ctrl+C while a write to a pipe waits for its reader: a pipe is written as it is, with nothing
// to guard, so the write holds off no console event and the run ends at once, as it would
// without recpack's handler. Under Wine the pipe is a named pipe of the system's, which the test
// holds open and full.
TEST(OutputOnWindows, CtrlCWhileAWriteToAPipeWaitsForItsReaderEndsTheRun)
{
    if (!programsRunUnderWine()) {
        GTEST_SKIP() << "Windows programs only";
    }
    ScratchDir dir;
    dir.write("in.mid", std::string(std::size_t{4} << 20, 'm'));
    ASSERT_EQ(::mkfifo((dir / "out.rec").c_str(), 0600), 0);
    const int reader = ::open((dir / "out.rec").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    const int process = start({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", "out.rec"}, dir.path());
    // Until the pipe is half full: the run writes, and soon waits in its write, for its input is
    // larger than the pipe.
    int held = 0;
    while (held < capacity / 2 && !hasEnded(process)) {
        ::ioctl(reader, FIONREAD, &held);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(held, capacity / 2);
    ::kill(process, SIGINT);
    // The pipe stays full: a run whose write held the Ctrl+C off never ends, and the test fails
    // by its time limit.
    const RunResult result = finish(process);
    ::close(reader);
    EXPECT_NE(result.exitCode, 0);
}

// A name that Windows would open as a device only because of its stem (aux.rec) is refused
// there with one line, for input and output alike, and nothing is written; the bare device
// name stays a device, as /dev/null does on POSIX. Elsewhere such names are ordinary files.
TEST(DeviceNames, ANameThatWindowsTakesForADeviceByItsStemIsRefusedThere)
{
    ScratchDir dir;
    dir.write("in.mid", "data");
    for (const std::string name : {"aux.rec", "com1.sdb", "NUL.rec", "Lpt9 .x"}) {
        SCOPED_TRACE(name);
        const RunResult asOutput = run({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", name}, dir.path());
        if (programsRunUnderWine()) {
            EXPECT_EQ(asOutput.err, "File \"" + name + "\" has a name that Windows reserves for a device.\n");
            EXPECT_EQ(asOutput.exitCode, 1);
            EXPECT_EQ(dir.names(true), std::vector<std::string>{"in.mid"});
            const RunResult asInput =
                run({"-type", "midi", "-name", "S", "-midFile", name, "-o", "out.rec"}, dir.path());
            EXPECT_EQ(asInput.err, "File \"" + name + "\" has a name that Windows reserves for a device.\n");
            EXPECT_EQ(asInput.exitCode, 1);
            // As for any input that cannot be opened, the output is left empty.
            EXPECT_EQ(dir.read("out.rec"), "");
            std::filesystem::remove(dir / "out.rec");
        } else {
            EXPECT_EQ(asOutput.exitCode, 0) << asOutput.err;
            EXPECT_TRUE(dir.exists(name));
            std::filesystem::remove(dir / name);
        }
    }
    const std::string device = programsRunUnderWine() ? "NUL" : "/dev/null";
    const RunResult toDevice = run({"-type", "midi", "-name", "S", "-midFile", "in.mid", "-o", device}, dir.path());
    EXPECT_EQ(toDevice.exitCode, 0) << toDevice.err;
    EXPECT_EQ(dir.names(true), std::vector<std::string>{"in.mid"});
}

// Under nohup, SIGHUP stays ignored: the run goes on to a whole record.
TEST(IgnoredSignals, StayIgnored)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "slow.mid").c_str(), 0600), 0);
    RunOptions options;
    options.ignoredSignals = {SIGHUP};
    const int process = start({"-type", "midi", "-name", "S", "-midFile", "slow.mid", "-o", "song.rec"}, dir.path(),
                              options);
    const int writer = ::open((dir / "slow.mid").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "MThd", 4), 4);
    ASSERT_TRUE(waitUntilWriting(dir, process));
    ::kill(process, SIGHUP);
    ASSERT_EQ(::write(writer, "MTrk", 4), 4);
    ::close(writer);
    const RunResult result = finish(process);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.read("song.rec"), hex("50 4D 72 63 08 00 53 00") + "MThdMTrk");
}

// A failed run leaves the mode a new output gets (under the umask) or that of the file found,
// never the private mode of the run's own file, so the next good run gives its record that
// mode too: a missing input, a file-size limit, over a new output and over one with a second
// name alike.
TEST(OutputModes, AGoodRunAfterAFailedOneGivesTheRecordTheModeItWouldHaveHad)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    dir.write("song.mid", std::string(300000, 'm'));
    const mode_t mask = ::umask(022);
    const struct {
        const char* name;
        bool existing;
        const char* input;
        std::uint64_t fileSizeLimit;
        mode_t mode;
    } cases[] = {
        {"a new output, the input missing", false, "missing.mid", 0, 0644},
        {"a new output, a file-size limit", false, "song.mid", 100000, 0644},
        {"an output with a second name, a file-size limit", true, "song.mid", 100000, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : dir.names(true)) {
            if (name != "song.mid") {
                std::filesystem::remove(dir / name);
            }
        }
        if (c.existing) {
            dir.write("a.rec", "old");
            ASSERT_EQ(::chmod((dir / "a.rec").c_str(), 0640), 0);
            std::filesystem::create_hard_link(dir / "a.rec", dir / "b.rec");
        }
        RunOptions limited;
        limited.fileSizeLimit = c.fileSizeLimit;
        const RunResult failed = run({"-type", "midi", "-name", "S", "-midFile", c.input, "-o", "a.rec"}, dir.path(), limited);
        EXPECT_EQ(failed.exitCode, 1);
        // Without a way to swap two names, an output with other names stays as it was.
        EXPECT_EQ(dir.read("a.rec"), c.existing && RECPACK_RENAMEAT2 == 0 ? "old" : "");
        struct stat left {};
        ASSERT_EQ(::stat((dir / "a.rec").c_str(), &left), 0);
        EXPECT_EQ(left.st_mode & 07777, c.mode);
        const RunResult good = run({"-type", "midi", "-name", "S", "-midFile", "song.mid", "-o", "a.rec"}, dir.path());
        EXPECT_EQ(good.exitCode, 0) << good.err;
        ASSERT_EQ(::stat((dir / "a.rec").c_str(), &left), 0);
        EXPECT_EQ(left.st_mode & 07777, c.mode);
        EXPECT_EQ(left.st_size, 300008);
    }
    ::umask(mask);
}

// Driven directly: an output that is not finished is left empty and dated 1970, whatever it
// held before; a finished one is cut to what was written. Either way no temporary file stays.
TEST(OutputFile, IsEmptiedAndDatedUnlessFinished)
{
    ScratchDir dir;
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an existing file" : "a new file");
        for (const bool finished : {false, true}) {
            std::filesystem::remove(dir / "out");
            if (existed) {
                dir.write("out", std::string(5000, 'o'));
            }
            {
                OutputFile output = openOutputFile((dir / "out").string());
                output.write("new");
                if (finished) {
                    output.finish();
                }
            }
            EXPECT_EQ(dir.read("out"), finished ? "new" : "");
            EXPECT_EQ(dir.modifiedTime("out") == 0, !finished);
            EXPECT_EQ(dir.names(true), std::vector<std::string>{"out"});
        }
    }
}

// Where the handlers that guard an output are kept to the end of the process, a signal after
// the output is finished does what it did before: the default action ends the process and
// the record stays whole; an ignored signal stays ignored. Each case in a process of its own.
TEST(OutputFile, KeptSignalHandlersAreDisarmedOnceTheOutputIsFinished)
{
    ScratchDir dir;
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP at its default");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)std::signal(SIGHUP, ignored ? SIG_IGN : SIG_DFL);
            keepOutputSignalHandlersUntilExit();
            OutputFile output = openOutputFile((dir / "out").string());
            output.write("whole");
            output.finish();
            ::raise(SIGHUP);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
        }
        EXPECT_EQ(dir.read("out"), "whole");
        EXPECT_NE(dir.modifiedTime("out"), 0);
        EXPECT_EQ(dir.names(true), std::vector<std::string>{"out"});
    }
}

// An input opened again must be the file that was measured: a path replaced by a named pipe
// in between is refused at once, without waiting for a writer.
TEST(InputFile, OpenedAgainMustBeTheSameFile)
{
    ScratchDir dir;
    dir.write("in.wav", "RIFF");
    const InputFile first = openInputFile((dir / "in.wav").string(), InputUse::measure);
    EXPECT_NO_THROW(reopenInputFile(first));
    std::filesystem::remove(dir / "in.wav");
    ASSERT_EQ(::mkfifo((dir / "in.wav").c_str(), 0600), 0);
    EXPECT_THROW(reopenInputFile(first), RunEnded);
}

// Two block device nodes of one device are one file; a character device such as /dev/null
// may be both input and output.
TEST(SameFileGuard, CoversBlockDevicesButNotCharacterDevices)
{
    const auto device = [](FileKind kind, std::uint64_t number) {
        return FileStatus{.kind = kind, .volume = 5, .index = number, .device = number};
    };
    const struct {
        FileKind kind;
        std::uint64_t inputDevice;
        std::uint64_t outputDevice;
        bool refused;
    } cases[] = {
        {FileKind::blockDevice, 0x701, 0x701, true},
        {FileKind::blockDevice, 0x701, 0x702, false},
        {FileKind::characterDevice, 0x103, 0x103, false},
    };
    for (const auto& c : cases) {
        InputFile input(::open("/dev/null", O_RDONLY | O_CLOEXEC), "in", device(c.kind, c.inputDevice));
        OutputFile output = adoptOutputFile(::open("/dev/null", O_WRONLY | O_CLOEXEC), "out",
                                            device(c.kind, c.outputDevice));
        bool refused = false;
        try {
            refuseSameFile(input, output);
        } catch (const RunEnded& ended) {
            refused = ended.exitCode == 1;
        }
        EXPECT_EQ(refused, c.refused) << std::hex << c.inputDevice << " and " << c.outputDevice;
    }
}

// The random parts of temporary names, as a test sets them: first the given ones, then others
// that no test plants anything at.
std::vector<std::string> plannedParts;
std::string nextPlannedPart()
{
    static int fresh = 0;
    if (plannedParts.empty()) {
        return "fresh" + std::to_string(++fresh);
    }
    std::string part = plannedParts.front();
    plannedParts.erase(plannedParts.begin());
    return part;
}

class PlannedNames {
  public:
    explicit PlannedNames(std::vector<std::string> parts) : previous_(replaceRandomPartSource(nextPlannedPart))
    {
        plannedParts = std::move(parts);
    }
    ~PlannedNames() { replaceRandomPartSource(previous_); }
    PlannedNames(const PlannedNames&) = delete;
    PlannedNames& operator=(const PlannedNames&) = delete;

  private:
    RandomPartSource previous_;
};

// Whatever stands at the names a run would write under (a folder, someone's file, a link out
// of the folder) is passed over and left as it is: the run writes under a name of its own,
// and SIGKILL mid-copy still leaves the old record, nothing, or the whole new one.
TEST(TemporaryNames, WhatStandsAtThemIsPassedOverAndLeftAsItIs)
{
    ScratchDir dir;
    ScratchDir outside;
    const std::string record = patterned(std::size_t{1} << 20);
    for (const char* start : {"new", "existing", "hard-linked"}) {
        for (const bool killed : {true, false}) {
            SCOPED_TRACE(std::string(start) + (killed ? ", killed mid-copy" : ", finished"));
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directory(dir.path());
            outside.write("theirs", "outside");
            std::filesystem::create_directory(dir / ".out.rec.recpack-folder.tmp");
            dir.write(".out.rec.recpack-file.tmp", "theirs");
            std::filesystem::create_symlink(outside / "theirs", dir / ".out.rec.recpack-link.tmp");
            if (std::string(start) != "new") {
                dir.write("out.rec", "old");
            }
            if (std::string(start) == "hard-linked") {
                std::filesystem::create_hard_link(dir / "out.rec", dir / "other.rec");
            }
            // The run's own name comes fourth; a finished run over a hard-linked output then
            // meets the folder again where it would move the old file aside. An output with
            // several names first gets the name its cleanup would use before it is begun.
            std::vector<std::string> parts{"folder", "file", "link", "own", "folder"};
            if (std::string(start) == "hard-linked") {
                parts.insert(parts.begin(), "spare");
            }
            const PlannedNames names(parts);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                OutputFile output = openOutputFile((dir / "out.rec").string());
                output.write(std::string_view(record).substr(0, record.size() / 2));
                if (killed) {
                    ::raise(SIGKILL);
                }
                output.write(std::string_view(record).substr(record.size() / 2));
                output.finish();
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(std::filesystem::is_directory(dir / ".out.rec.recpack-folder.tmp"));
            EXPECT_TRUE(std::filesystem::is_empty(dir / ".out.rec.recpack-folder.tmp"));
            EXPECT_EQ(dir.read(".out.rec.recpack-file.tmp"), "theirs");
            EXPECT_TRUE(std::filesystem::is_symlink(dir / ".out.rec.recpack-link.tmp"));
            EXPECT_EQ(outside.read("theirs"), "outside");
            EXPECT_EQ(outside.names(true), std::vector<std::string>{"theirs"});
            if (!killed) {
                EXPECT_EQ(dir.read("out.rec"), record);
                EXPECT_EQ(dir.names(true).size(), std::string(start) == "hard-linked" ? 5U : 4U) << "no name left";
            } else if (dir.exists("out.rec")) {
                EXPECT_EQ(dir.read("out.rec"), "old");
            }
            if (std::string(start) == "hard-linked") {
                EXPECT_EQ(dir.read("other.rec"), "old");
            }
        }
    }
}

// A temporary name stays within 255 bytes, cut before a whole character, in the output's
// folder, hidden, with the random part that makes it the run's own.
TEST(TemporaryNames, AreCutOnACharacterBoundary)
{
    const PlannedNames names({"r4nd0m"});
    std::string name = "x";  // so that 255 bytes end inside a character
    while (name.size() < 300) {
        name += "\xC3\xA4\xE2\x82\xAC";  // "ä€", two and three bytes
    }
    const std::string path = temporaryPathFor("some/folder/", name);
    const std::string ending = ".recpack-r4nd0m.tmp";
    ASSERT_TRUE(path.starts_with("some/folder/."));
    ASSERT_TRUE(path.ends_with(ending));
    const std::string kept = path.substr(13, path.size() - 13 - ending.size());
    EXPECT_LE(kept.size() + 1 + ending.size(), 255U);
    EXPECT_GE(kept.size() + 1 + ending.size(), 253U) << "no more than a character's bytes are cut";
    EXPECT_TRUE(name.starts_with(kept));
    EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0U, 0x80U) << "the cut splits a character";
}

// What a failing close does to the world around it, as a test sets it.
std::filesystem::path interferingFolder;
bool replaceByLink = false;
int closeFailingAfterInterference(int fd)
{
    ::close(fd);
    const std::filesystem::path out = interferingFolder / "out.rec";
    if (replaceByLink) {
        std::filesystem::remove(out);
        std::filesystem::create_symlink(interferingFolder / "victim", out);
    } else {
        // Another run publishes its record meanwhile.
        writeFile(interferingFolder / ".other.tmp", "another run's record");
        std::filesystem::rename(interferingFolder / ".other.tmp", out);
    }
    errno = EIO;
    return -1;
}

// A close that fails (as on NFS, or at a quota) ends the run before the record is put in
// place; the cleanup then touches only this run's own file, never what another run or
// anyone else has put at the path meanwhile.
TEST(OutputFile, AFailedCloseTouchesOnlyTheRunsOwnFile)
{
    ScratchDir dir;
    interferingFolder = dir.path();
    for (const bool existed : {true, false}) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(existed ? "over an existing file" : "a new file") +
                         (link ? ", the path replaced by a link" : ", another run publishing"));
            std::filesystem::remove(dir / "out.rec");
            dir.write("victim", "not to be touched");
            if (existed) {
                dir.write("out.rec", "old");
            }
            replaceByLink = link;
            const OutputCalls previous = outputCalls;
            outputCalls.close = closeFailingAfterInterference;
            bool failed = false;
            try {
                OutputFile output = openOutputFile((dir / "out.rec").string());
                output.write("new record");
                output.finish();
            } catch (const RunEnded& ended) {
                failed = ended.exitCode == 1;
            }
            outputCalls = previous;
            EXPECT_TRUE(failed);
            EXPECT_EQ(dir.read("victim"), "not to be touched");
            if (link) {
                EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.rec"));
            } else {
                EXPECT_EQ(dir.read("out.rec"), "another run's record");
            }
            EXPECT_EQ(dir.names(true), (std::vector<std::string>{"out.rec", "victim"}));
        }
    }
}

}  // namespace
}  // namespace recpack::test

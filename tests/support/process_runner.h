// Runs the built recpack executable as a user would: a separate process in a working
// directory, any byte-string arguments, standard output and error captured apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace recpack::test {

struct RunResult {
    int exitCode = -1;           // -1 when the process did not exit normally
    int signal = 0;              // the signal that ended it, if one did
    std::string out;             // at most RunOptions::maxOutBytes of it
    std::uint64_t outBytes = 0;  // all that was written to standard output
    std::string err;
};

struct RunOptions {
    std::string stdinBytes;              // fed through a pipe
    std::string stdoutPath;              // when set, standard output goes to this file and out stays empty
    std::string stderrPath;              // when set, standard error goes to this file and err stays empty
    bool closeStdout = false;            // start the program with standard output closed
    bool closeStderr = false;            // start the program with standard error closed
    std::string executable;              // another program than recpack, such as recpack-inspect
    std::size_t maxOutBytes = SIZE_MAX;  // keep only this much of standard output, count the rest
    bool closeStdoutAtMax = false;       // close the pipe once maxOutBytes arrived, as `head -c` does
    std::uint64_t fileSizeLimit = 0;     // when set, the largest file the program may write (ulimit -f)
    bool brokenStderr = false;           // standard error is a pipe whose reader has gone
    bool brokenStdout = false;           // standard output is a pipe whose reader has gone
    std::vector<int> ignoredSignals;     // set to be ignored, as nohup does; all others are default
    std::vector<std::string> environment;  // "NAME=VALUE" sets a variable, "NAME" removes it
    bool unprivileged = false;           // run as user and group 65534 when the tests run as root
    int stdinFile = -1;                  // start() only: standard input is this descriptor, not /dev/null
    bool stepped = false;                // start() only: traced, standing still after its exec (see below)
};

RunResult run(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
              const RunOptions& options = {});

// Arguments as a case of a parameterised test shows them, each quoted (a long one shortened to
// its start and its size): GoogleTest would otherwise print a case's every byte, which costs
// each test process a few milliseconds when it starts.
void printArguments(const std::vector<std::string>& arguments, std::ostream* out);

// Whether the programs under test are the Windows ones, run under Wine.
constexpr bool programsRunUnderWine()
{
#ifdef RECPACK_UNDER_WINE
    return true;
#else
    return false;
#endif
}

// Skips a test of what only POSIX has when the programs under test are the Windows ones.
#define RECPACK_POSIX_ONLY()                                                                                   \
    do {                                                                                                       \
        if (::recpack::test::programsRunUnderWine()) {                                                          \
            GTEST_SKIP() << "POSIX only";                                                                      \
        }                                                                                                      \
    } while (false)

// Whether a Windows program can be given these arguments: UTF-8 throughout, within the
// 32767 characters of a command line.
bool passesAWindowsCommandLine(const std::vector<std::string>& arguments);

// Skips a test whose arguments a Windows program cannot be given.
#define RECPACK_SKIP_UNLESS_ARGUMENTS_PASS(arguments)                                                          \
    do {                                                                                                       \
        if (::recpack::test::programsRunUnderWine() && !::recpack::test::passesAWindowsCommandLine(arguments)) { \
            GTEST_SKIP() << "arguments a Windows command line cannot carry";                                   \
        }                                                                                                      \
    } while (false)

// Starts recpack in the background, its standard streams on /dev/null; returns its process ID.
int start(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
          const RunOptions& options = {});

// Whether a process that start() began has ended; it stays to be waited for by finish().
bool hasEnded(int process);

// Stops a process that start() began with SIGSTOP and waits until it stands still, so that it
// goes no further, however long the test then takes, until SIGCONT; false where it ended
// first (it stays to be waited for by finish()).
bool stopAndWaitUntilStill(int process);

// Waits for a process that start() began.
RunResult finish(int process);

// A run that start() began with `stepped` goes on one system call at a time (Linux's ptrace),
// so a test sees the files exactly as they are between two of the run's calls and signals it
// there, however busy the machine is. stepToSystemCall lets it go on to the entry of its next
// system call, where it stands still again, and returns that call's number; -1 where the run
// ended instead (finish() then tells how). A signal sent while it stands still waits there.
long stepToSystemCall(int process);

// Lets a stepped run go on by itself, no longer traced; a signal sent while it stood still is
// delivered then, as to any run.
void letGo(int process);

}  // namespace recpack::test

#include "base/output_guard.h"

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recpack {
namespace {

// The signals that end a process by default and can be caught. SIGKILL and SIGSTOP cannot
// be; a crash is not caught either. Neither can leave a prefix of a record at the output's
// path, since the file is written under its temporary name.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

volatile std::sig_atomic_t guardedFd = -1;
volatile std::sig_atomic_t renaming = 0;
// Set before the guard is armed and not changed while it is.
std::string guardedTemporaryPath;
std::string guardedRealPath;

constexpr struct timespec kEpochTimes[2] = {{0, UTIME_OMIT}, {0, 0}};

extern "C" void leaveOutputAndDie(int signal)
{
    const int fd = guardedFd;
    if (fd >= 0) {
        emptyAndDate(fd);
    }
    if (renaming != 0) {
        (void)::rename(guardedTemporaryPath.c_str(), guardedRealPath.c_str());
    }
    // Raised again with its default action, the signal ends the process as it would have.
    (void)std::signal(signal, SIG_DFL);
    (void)::raise(signal);
}

// What each signal did before the guard was armed, to be put back when it is lifted: a process
// that runs recpack in-process (a fuzzer, a test) keeps its own handlers.
struct sigaction previousActions[std::size(kEndingSignals)];
struct sigaction previousFileSizeAction;
bool installed = false;

void installHandlers()
{
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = leaveOutputAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        (void)::sigaction(kEndingSignals[i], &action, &previousActions[i]);
        if (previousActions[i].sa_handler == SIG_IGN) {
            (void)::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
        }
    }
    // A file-size limit makes a write fail, reported like any failed write, instead of killing.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
}

void restoreHandlers()
{
    if (!installed) {
        return;
    }
    installed = false;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        (void)::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
    (void)::sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
}

}  // namespace

void guardOutput(int fd, const std::string& temporaryPath, const std::string& realPath)
{
    guardedFd = -1;
    renaming = 0;
    guardedTemporaryPath = temporaryPath;
    guardedRealPath = realPath;
    installHandlers();
    guardedFd = fd;
}

void guardRenaming(bool renamingNow)
{
    renaming = renamingNow ? 1 : 0;
}

void guardDescriptor(int fd)
{
    guardedFd = fd;
}

void unguardOutput()
{
    renaming = 0;
    guardedFd = -1;
    restoreHandlers();
}

void emptyAndDate(int fd)
{
    (void)::ftruncate(fd, 0);
    (void)::futimens(fd, kEpochTimes);
}

void emptyAndDate(const std::string& path)
{
    (void)::truncate(path.c_str(), 0);
    (void)::utimensat(AT_FDCWD, path.c_str(), kEpochTimes, 0);
}

}  // namespace recpack

#include "system/output_guard.h"

#include "system/renames.h"

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recpack {
namespace {

// The signals that end a process by default and can be caught. SIGKILL and SIGSTOP cannot
// be; a crash is not caught either. Neither can leave a prefix of a record at the output's
// path, since the file is written under its temporary name.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// Changed only while the ending signals are held back, so a handler never sees it half made.
GuardedOutput guarded;
bool armed = false;

constexpr struct timespec kEpochTimes[2] = {{0, UTIME_OMIT}, {0, 0}};

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

bool isFoundFile(const char* path, const FileStatus& found)
{
    struct stat status {};
    return found.kind == FileKind::regular && ::lstat(path, &status) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == found.volume &&
           static_cast<std::uint64_t>(status.st_ino) == found.index;
}

// Puts this run's temporary file at the path where that replaces nothing but the file found
// there at the start (whose other names, if any, keep it); otherwise removes it.
void putAtPathOrRemove(const char* temporaryPath, const char* realPath, const FileStatus& found)
{
    if (renameWithoutReplacing(temporaryPath, realPath)) {
        return;
    }
    int error = errno;
    if (cannotRenameSo(error)) {
        // A new name for the file never replaces one that exists.
        if (::link(temporaryPath, realPath) == 0) {
            (void)::unlink(temporaryPath);
            return;
        }
        error = errno;
    }
    if (error == EEXIST && found.kind == FileKind::regular && exchangeNames(temporaryPath, realPath)) {
        if (!isFoundFile(temporaryPath, found)) {
            // Another run's record stood there: it goes back.
            (void)exchangeNames(temporaryPath, realPath);
        }
    }
    (void)::unlink(temporaryPath);
}

extern "C" void leaveOutputAndDie(int signal)
{
    if (armed) {
        leaveUnfinished(guarded.fd, guarded.stage, guarded.temporaryPath.c_str(), guarded.realPath.c_str(),
                        guarded.found);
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
// Disarmed, a handler ends the process as the default action would: so the handlers may stay
// where the process had the defaults (or ignored the signal, which is left as it was).
bool keepHandlers = false;

void installHandlers()
{
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = leaveOutputAndDie;
    action.sa_mask = endingSignals();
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

// The mask that HeldSignals puts back.
sigset_t heldFrom;
int holdDepth = 0;

}  // namespace

HeldSignals::HeldSignals()
{
    if (holdDepth++ == 0) {
        const sigset_t set = endingSignals();
        (void)::pthread_sigmask(SIG_BLOCK, &set, &heldFrom);
    }
}

HeldSignals::~HeldSignals()
{
    if (--holdDepth == 0) {
        (void)::pthread_sigmask(SIG_SETMASK, &heldFrom, nullptr);
    }
}

void guardOutput(const GuardedOutput& output)
{
    const HeldSignals held;
    guarded = output;
    armed = true;
    installHandlers();
}

void unguardOutput()
{
    if (!armed && (!installed || keepHandlers)) {
        return;
    }
    const HeldSignals held;
    armed = false;
    if (!keepHandlers) {
        restoreHandlers();
    }
}

void keepGuardHandlers()
{
    keepHandlers = true;
}

void leaveUnfinished(int fd, OutputFile::Stage stage, const char* temporaryPath, const char* realPath,
                     const FileStatus& found)
{
    switch (stage) {
    case OutputFile::Stage::takenAway:
        emptyAndDate(fd);
        putAtPathOrRemove(temporaryPath, realPath, found);
        break;
    case OutputFile::Stage::inPlace:
        emptyAndDate(fd);
        break;
    case OutputFile::Stage::opened:
    case OutputFile::Stage::published:
    case OutputFile::Stage::leftAlone:
        break;
    }
}

void emptyAndDate(int fd)
{
    // A failure here leaves what the failure it follows left; nothing more can be done.
    if (::ftruncate(fd, 0) != 0) {
        return;
    }
    (void)::futimens(fd, kEpochTimes);
}

}  // namespace recpack

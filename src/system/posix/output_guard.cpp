#include "system/output_guard.h"

#include "system/output_calls.h"
#include "system/output_primitives_posix.h"
#include "system/renames.h"
#include "system/stat_status.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recpack {
namespace {

// The signals that end a process by default and can be caught. SIGKILL and SIGSTOP cannot
// be; a crash is not caught either. Neither can leave a prefix of a record at the output's
// path where the file is written under its temporary name.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// Changed only while the ending signals are held back, so a handler never sees it half made.
OutputState guarded;
bool armed = false;

// Held back: a signal that comes while a step is under way waits for the step's end. Counted
// here rather than in the signal mask, which would cost two system calls a step.
volatile sig_atomic_t holdDepth = 0;
volatile sig_atomic_t heldSignal = 0;

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Whether the file at the name is the given one, unchanged.
bool standsAt(int folder, const char* name, const FileIdentity& file)
{
    struct stat status {};
    return outputCalls.statusAt(folder, name, &status) == 0 && identityOf(status) == file;
}

void tellUndated(const OutputState& output)
{
    if (::write(STDERR_FILENO, output.undatedLine.data(), output.undatedLine.size()) < 0) {
        // Standard error is gone: nothing more can be said.
    }
}

// Puts the emptied file under this run's own name at the path, where that replaces nothing,
// or only the found file, unchanged, when mayReplaceFound (its other names keep it); otherwise
// removes it. Whether the path now holds it.
bool putAtPathOrRemove(int folder, const char* own, const char* name, const FileIdentity& found,
                       bool mayReplaceFound)
{
    if (outputCalls.renameWithoutReplacing(folder, own, name) == 0) {
        return true;
    }
    int error = errno;
    if (cannotRenameSo(error)) {
        // A new name for the file never replaces one that exists.
        if (outputCalls.link(folder, own, name) == 0) {
            (void)outputCalls.unlink(folder, own);
            return true;
        }
        error = errno;
    }
    bool put = false;
    if (error == EEXIST && mayReplaceFound && standsAt(folder, name, found) &&
        outputCalls.exchange(folder, own, name) == 0) {
        struct stat status {};
        put = outputCalls.statusAt(folder, own, &status) == 0 && sameInode(status, found);
        if (!put) {
            // Another run's record came to the path between the look and the exchange: it goes back.
            (void)outputCalls.exchange(folder, own, name);
        }
    }
    (void)outputCalls.unlink(folder, own);
    return put;
}

void leaveOutputAndEnd(int signal)
{
    if (armed) {
        leaveUnfinished(guarded);
    }
    // Raised again with its default action, the signal ends the process as it would have.
    (void)std::signal(signal, SIG_DFL);
    (void)::raise(signal);
}

extern "C" void leaveOutputAndDie(int signal)
{
    if (holdDepth > 0) {
        // A step is under way: it ends first, and then the signal does.
        heldSignal = signal;
        return;
    }
    leaveOutputAndEnd(signal);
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
    // A signal held back returns to the step it came in, which goes on.
    action.sa_flags = SA_RESTART;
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

// Whether the file found at the path, not begun, is still this run's: this run has held it
// since its open, nothing else holds its lock, it is unchanged, and it still stands at the path
// (moved away meanwhile, what stands there is not this run's). Its status as looked at.
bool foundStillOurs(const OutputState& output, struct stat& status)
{
    if (!output.foundOurs || (outputCalls.lock(output.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
        return false;
    }
    if (outputCalls.status(output.fd, &status) != 0 || !(identityOf(status) == output.found)) {
        return false;
    }
    struct stat there {};
    return output.folder < 0 ||
           (outputCalls.statusAt(output.folder, output.name.c_str(), &there) == 0 && sameInode(there, output.found));
}

}  // namespace

HeldSignals::HeldSignals()
{
    // The handlers are set before the first step: a signal then is held back, not lost to its
    // default action, whatever the step leaves for the guard.
    installHandlers();
    holdDepth = holdDepth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

HeldSignals::~HeldSignals()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    holdDepth = holdDepth - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (holdDepth == 0 && heldSignal != 0) {
        leaveOutputAndEnd(heldSignal);
    }
    if (holdDepth == 0 && !armed && !keepHandlers) {
        // Not guarding anything: a process that runs recpack in-process gets its own back.
        restoreHandlers();
    }
}

void guardOutput(const OutputState& output)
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

bool outputEndsWithProcess()
{
    return keepHandlers;
}

FileIdentity identityOf(const struct stat& status)
{
    return identityOf(statusFrom(status));
}

FileIdentity identityOf(const FileStatus& status)
{
    return {status.volume, status.index, status.modifiedNanoseconds, status.size};
}

// Takes the file found, with one name, from the path to this run's own name before it is cut,
// so that no name can be made for it through the path while it is cut (one made before shows
// in the link count looked at once it is aside), and then puts it back emptied and dated where
// that replaces nothing: a record that another run put there meanwhile stays. Where the
// folder refuses the name, the file is cut where it stands; where a name was made for it, it
// goes back to the path whole, for an empty file to take its place there.
Aside cutAside(const UnfinishedOutput& unfinished)
{
    const OutputState& output = unfinished.output;
    const char* aside = output.spareName.c_str();
    if (outputCalls.renameWithoutReplacing(output.folder, output.name.c_str(), aside) != 0) {
        const int error = errno;
        if (cannotRenameSo(error) || error == EACCES || error == EPERM || error == EROFS || error == EBUSY) {
            return Aside::folderRefuses;
        }
        if (error != ENOENT) {
            // The name aside is taken: the file found stays at the path as it was.
            tellUndated(output);
        }
        return Aside::done;
    }
    struct stat moved {};
    if (outputCalls.status(output.fd, &moved) == 0 && moved.st_nlink <= 1) {
        const Emptied emptied = emptyAndDate(output.fd);
        if (putAtPathOrRemove(output.folder, aside, output.name.c_str(), output.found, false) &&
            emptied != Emptied::andDated) {
            tellUndated(output);
        }
        return Aside::done;
    }
    // A name made meanwhile keeps the old record.
    if (outputCalls.renameWithoutReplacing(output.folder, aside, output.name.c_str()) != 0) {
        // Another run's record stands at the path by now.
        (void)outputCalls.unlink(output.folder, aside);
        return Aside::done;
    }
    return Aside::nameMadeMeanwhile;
}

// Empties and dates the file written (or found) where it stands.
void cutWhereItStands(const UnfinishedOutput& unfinished)
{
    if (emptyAndDate(unfinished.output.fd) != Emptied::andDated) {
        tellUndated(unfinished.output);
    }
}

// A file with other names keeps them: an empty file of the same mode takes this one's place.
void emptyFileInstead(const UnfinishedOutput& unfinished)
{
    const OutputState& output = unfinished.output;
    const struct stat& status = unfinished.found;
    const int spare = outputCalls.open(output.folder, output.spareName.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (spare < 0) {
        // The file found stays at the path as it was.
        tellUndated(output);
        return;
    }
    if (outputCalls.changeOwner(spare, status.st_uid, status.st_gid) != 0) {
        // Only a privileged run may give a file away.
    }
    if (outputCalls.changeMode(spare, status.st_mode & 07777) != 0) {
        // Never a private file at the path: the file found stays there as it was.
        (void)outputCalls.unlink(output.folder, output.spareName.c_str());
        (void)outputCalls.close(spare);
        tellUndated(output);
        return;
    }
    const Emptied emptied = emptyAndDate(spare);
    const bool put =
        putAtPathOrRemove(output.folder, output.spareName.c_str(), output.name.c_str(), output.found, true);
    if ((put && emptied != Emptied::andDated) || (!put && standsAt(output.folder, output.name.c_str(), output.found))) {
        tellUndated(output);
    }
    (void)outputCalls.close(spare);
}

// This run's own file, emptied, dated and given the mode the record would have had, goes to
// the path where that replaces nothing, or only the file found when replaceFound.
void putOwnFile(const UnfinishedOutput& unfinished, bool replaceFound)
{
    const OutputState& output = unfinished.output;
    const Emptied emptied = emptyAndDate(output.fd);
    // Whatever is left at the path has the mode the record would have had: a file that
    // cannot be given it is not put there.
    const bool moded =
        output.stage != OutputStage::newBeside || outputCalls.changeMode(output.fd, output.finalMode) == 0;
    if (emptied == Emptied::no || !moded) {
        // Never a new header on an old tail at the path: nothing stands there instead.
        (void)outputCalls.unlink(output.folder, output.temporaryName.c_str());
        if (replaceFound && standsAt(output.folder, output.name.c_str(), output.found)) {
            // The file found, this run's to replace, stays at the path as it was.
            tellUndated(output);
        }
        return;
    }
    const bool put = putAtPathOrRemove(output.folder, output.temporaryName.c_str(), output.name.c_str(),
                                       output.found, replaceFound);
    if ((put && emptied == Emptied::notDated) ||
        (!put && replaceFound && standsAt(output.folder, output.name.c_str(), output.found))) {
        // The file found, this run's to replace, stays at the path as it was.
        tellUndated(output);
    }
}

void dropOwnFile(const UnfinishedOutput& unfinished)
{
    (void)outputCalls.unlink(unfinished.output.folder, unfinished.output.temporaryName.c_str());
}

EndingFacts lookAt(UnfinishedOutput& unfinished)
{
    const OutputState& output = unfinished.output;
    EndingFacts facts;
    if (output.stage == OutputStage::notBegun) {
        facts.foundStillOurs = foundStillOurs(output, unfinished.found);
        facts.folderHeld = output.folder >= 0;
        facts.otherNames = unfinished.found.st_nlink > 1;
    }
    facts.foundOurs = output.foundOurs;
    return facts;
}

Emptied emptyAndDate(int fd)
{
    if (outputCalls.truncate(fd, 0) != 0) {
        return Emptied::no;
    }
    constexpr struct timespec kEpoch[2] = {{0, 0}, {0, 0}};
    struct stat status {};
    if (outputCalls.setTimes(fd, kEpoch) != 0 || outputCalls.status(fd, &status) != 0 ||
        status.st_mtim.tv_sec != 0 || status.st_mtim.tv_nsec != 0) {
        return Emptied::notDated;
    }
    return Emptied::andDated;
}

}  // namespace recpack

// The output path checked against a model of what the manual lets any sequence of runs leave.
//
// A seeded driver plays random sequences of steps in a scratch folder: good runs, failing runs
// (an input that is missing, one that changes mid-copy, a system call of the output that fails
// with EIO, ENOSPC or EDQUOT), runs ended by SIGTERM, SIGINT or SIGKILL before a chosen call,
// another run played whole between two calls of a run, another program's flock, the user's
// hard links, chmod and chown, umasks, a folder that refuses new names (the output written in
// place), and a file system whose clock ticks once for the whole sequence. After each step every
// name in the folder (bytes, mode, owner, link count, inode, both times) is compared with what
// the model allows; a failure prints the seed and the steps, which RECPACK_MODEL_SEED=<seed>
// plays again alone.
//
// In-process through the table of the output's system calls (OutputCalls): a run ended by a
// signal runs in a child process of its own, where the signal is raised before the chosen call
// and the output's own handler acts, or, for SIGKILL, nothing more happens. A smaller set runs
// the recpack executable, held at a known point by a named pipe as its input.
//
// Environment, for a developer: RECPACK_MODEL_SEED=<n> plays one sequence and prints each
// step; RECPACK_MODEL_SEQUENCES=<n> sets how many are played; RECPACK_MODEL_SKIP=<rule,...>
// leaves rules unchecked (to look for one fault behind another); RECPACK_MODEL_FIRST_SEED=<n>.
#include "formats/midi_song_record.h"
#include "run/fatal_error.h"
#include "run/messages.h"
#include "support/model_dice.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"
#include "system/output_calls.h"
#include "system/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace recpack::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "out.rec";
constexpr const char* kLinkNames[] = {"link1.rec", "link2.rec"};
// Files the user wrote are dated well before any run of a sequence.
constexpr std::int64_t kUserSeconds = 1000000000;
constexpr std::int64_t kNanosecond = 1000000000;

// ---------------------------------------------------------------------------------------------
// What is seen in the folder.

struct Seen {
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::int64_t accessed = 0;
    bool regular = true;
};
using Folder = std::map<std::string, Seen>;

std::int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecond + time.tv_nsec;
}

// Every name in the folder, hidden ones included: first every status, then the bytes, read
// without changing the access time.
Folder look(const fs::path& dir)
{
    Folder folder;
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        return folder;
    }
    const int fd = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        Seen& seen = folder[name];
        seen.mode = status.st_mode & 07777;
        seen.uid = status.st_uid;
        seen.gid = status.st_gid;
        seen.links = status.st_nlink;
        seen.inode = status.st_ino;
        seen.modified = nanoseconds(status.st_mtim);
        seen.accessed = nanoseconds(status.st_atim);
        seen.regular = S_ISREG(status.st_mode);
    }
    for (auto& [name, seen] : folder) {
        if (!seen.regular) {
            continue;
        }
        int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC | O_NOFOLLOW);
        if (file < 0 && errno == EPERM) {
            file = ::openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (file < 0) {
            continue;
        }
        char buffer[8192];
        ssize_t got = 0;
        while ((got = ::read(file, buffer, sizeof buffer)) > 0) {
            seen.bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(file);
    }
    ::closedir(stream);
    return folder;
}

const Seen* find(const Folder& folder, const std::string& name)
{
    const auto it = folder.find(name);
    return it == folder.end() ? nullptr : &it->second;
}

bool hidden(const std::string& name)
{
    return name.starts_with('.');
}

std::string octal(mode_t mode)
{
    std::ostringstream text;
    text << '0' << std::oct << mode;
    return text.str();
}

std::string describe(const Seen* seen)
{
    if (seen == nullptr) {
        return "nothing";
    }
    std::ostringstream text;
    text << seen->bytes.size() << " bytes";
    if (seen->bytes.size() <= 24) {
        text << " \"" << seen->bytes << "\"";
    } else {
        text << " \"" << seen->bytes.substr(0, 20) << "...\"";
    }
    text << ", mode " << octal(seen->mode) << ", owner " << seen->uid << ", " << seen->links << " link(s), inode "
         << seen->inode << ", modified " << seen->modified / kNanosecond << "." << seen->modified % kNanosecond
         << ", accessed " << seen->accessed / kNanosecond;
    return text.str();
}

// ---------------------------------------------------------------------------------------------
// What a sequence is made of.

enum class Ending { good, missingInput, failsMidWrite, callFails, signal, kill };
enum class Meanwhile { none, otherRun, hardLink, chmod, chown };

// Before which call something happens: while the run waits for its input (its output open,
// nothing written), at the first pause of its bounded wait for a lock, or before its nth call
// through the table.
constexpr int kWaitingForInput = 0;
constexpr int kFirstPause = -1;

struct Plan {
    int id = 0;
    std::size_t payload = 10;
    mode_t umask = 022;
    bool inPlace = false;     // the folder refuses this run new names
    int foreignLock = 0;      // LOCK_EX or LOCK_SH that another program holds on the file at the path
    Ending ending = Ending::good;
    int at = 0;               // the call that fails, or before which the signal comes
    int error = 0;
    const char* failingEntry = nullptr;  // or the first call of this entry of the table fails
    int signal = 0;
    Meanwhile meanwhile = Meanwhile::none;
    int meanwhileAt = 0;
    const char* meanwhileEntry = nullptr;  // or before the first call of this entry of the table
    mode_t chmodTo = 0;
    uid_t chownTo = 0;
    std::shared_ptr<Plan> other;  // the run played whole meanwhile
};

struct Step {
    enum class Kind { run, userWrites, userLinks, userUnlinks, userChmods, userChowns, userRemoves } kind = Kind::run;
    Plan plan;
    std::string name;  // the link made or removed
    mode_t mode = 0;
    uid_t uid = 0;
};

struct Sequence {
    std::uint64_t seed = 0;
    bool coarse = false;  // the file system's clock ticks once for the whole sequence
    std::vector<Step> steps;
};

std::string record(const Plan& plan)
{
    char name[8];
    std::snprintf(name, sizeof name, "R%03d", plan.id % 1000);
    std::string bytes = buildMidiSongPrefix(name);
    for (std::size_t i = 0; i < plan.payload; ++i) {
        bytes.push_back(static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(plan.id)) % 26));
    }
    return bytes;
}

std::string describe(const Plan& plan)
{
    std::ostringstream text;
    text << "run R" << plan.id << " (" << plan.payload << "-byte input, umask " << octal(plan.umask);
    if (plan.inPlace) {
        text << ", the folder refuses it new names";
    }
    if (plan.foreignLock != 0) {
        text << ", another program holds " << (plan.foreignLock == LOCK_EX ? "LOCK_EX" : "LOCK_SH")
             << " on the file at the path";
    }
    text << "): ";
    const auto callText = [](int at) {
        return at == kWaitingForInput ? std::string("while it waits for its input")
               : at == kFirstPause    ? std::string("at the first pause of its wait for the lock")
                                      : "before its call " + std::to_string(at);
    };
    const auto when = [&plan, &callText](int at) {
        return plan.meanwhileEntry != nullptr ? "before its first call of " + std::string(plan.meanwhileEntry)
                                              : callText(at);
    };
    switch (plan.ending) {
    case Ending::good:
        text << "good";
        break;
    case Ending::missingInput:
        text << "its input is missing";
        break;
    case Ending::failsMidWrite:
        text << "its input changes mid-copy";
        break;
    case Ending::callFails:
        text << (plan.failingEntry != nullptr ? "its first call of " + std::string(plan.failingEntry)
                                              : "call " + std::to_string(plan.at))
             << " fails with " << std::strerror(plan.error);
        break;
    case Ending::signal:
    case Ending::kill:
        text << strsignal(plan.signal) << " " << callText(plan.at);
        break;
    }
    switch (plan.meanwhile) {
    case Meanwhile::none:
        break;
    case Meanwhile::otherRun:
        text << "; " << when(plan.meanwhileAt) << ", " << (plan.foreignLock != 0 ? "the lock is let go and " : "")
             << describe(*plan.other);
        break;
    case Meanwhile::hardLink:
        text << "; " << when(plan.meanwhileAt) << ", the user links the path to another name";
        break;
    case Meanwhile::chmod:
        text << "; " << when(plan.meanwhileAt) << ", the user gives the path mode " << octal(plan.chmodTo);
        break;
    case Meanwhile::chown:
        text << "; " << when(plan.meanwhileAt) << ", the user gives the path owner " << plan.chownTo;
        break;
    }
    return text.str();
}

std::string describe(const Step& step)
{
    switch (step.kind) {
    case Step::Kind::run:
        return describe(step.plan);
    case Step::Kind::userWrites:
        return "the user writes a file of their own at the path, mode " + octal(step.mode);
    case Step::Kind::userLinks:
        return "the user links the path to " + step.name;
    case Step::Kind::userUnlinks:
        return "the user removes " + step.name;
    case Step::Kind::userChmods:
        return "the user gives the path mode " + octal(step.mode);
    case Step::Kind::userChowns:
        return "the user gives the path owner " + std::to_string(step.uid);
    case Step::Kind::userRemoves:
        return "the user removes the path";
    }
    return {};
}

std::string describe(const Sequence& sequence, std::size_t upTo)
{
    std::ostringstream text;
    text << (sequence.seed != 0 ? "RECPACK_MODEL_SEED=" + std::to_string(sequence.seed) : std::string("the steps"))
         << (sequence.coarse ? " (one clock tick for the whole sequence)" : "") << ":\n";
    for (std::size_t i = 0; i < sequence.steps.size() && i <= upTo; ++i) {
        text << "  " << i + 1 << ". " << describe(sequence.steps[i]) << "\n";
    }
    return text.str();
}

// ---------------------------------------------------------------------------------------------
// The random sequences.

bool runAsRoot()
{
    return ::geteuid() == 0;
}

Plan randomPlan(Dice& dice, int& nextId, bool nested)
{
    Plan plan;
    plan.id = nextId++;
    plan.payload = dice.pick<std::size_t>({10, 10, 10, 3000});
    plan.umask = dice.pick<mode_t>({022, 002, 077, 027});
    plan.inPlace = dice.chance(20);
    if (!nested && dice.chance(12)) {
        plan.foreignLock = dice.pick({LOCK_EX, LOCK_SH});
    }
    plan.ending = nested ? dice.pick({Ending::good, Ending::good, Ending::missingInput, Ending::failsMidWrite})
                         : static_cast<Ending>(dice.weighted({38, 18, 10, 12, 8, 12}));
    switch (plan.ending) {
    case Ending::callFails:
        plan.at = 1 + dice.below(30);
        plan.error = dice.pick({EIO, ENOSPC, EDQUOT});
        break;
    case Ending::signal:
    case Ending::kill:
        plan.at = dice.chance(25) ? kWaitingForInput : 1 + dice.below(24);
        plan.signal = plan.ending == Ending::kill ? SIGKILL : dice.pick({SIGTERM, SIGINT});
        break;
    default:
        break;
    }
    if (nested || !dice.chance(35)) {
        return plan;
    }
    plan.meanwhile = static_cast<Meanwhile>(1 + dice.weighted({60, 15, 15, runAsRoot() ? 10 : 0}));
    if (plan.inPlace && plan.foreignLock != 0 && dice.chance(70)) {
        plan.meanwhileAt = kFirstPause;
    } else {
        plan.meanwhileAt = dice.chance(plan.meanwhile == Meanwhile::otherRun ? 50 : 40) ? kWaitingForInput
                                                                                       : 1 + dice.below(12);
    }
    plan.chmodTo = dice.pick<mode_t>({0600, 0640, 0644, 0664});
    plan.chownTo = dice.pick<uid_t>({0, 65534});
    if (plan.meanwhile == Meanwhile::otherRun) {
        plan.other = std::make_shared<Plan>(randomPlan(dice, nextId, true));
    }
    return plan;
}

Sequence randomSequence(std::uint64_t seed)
{
    Dice dice(seed);
    Sequence sequence;
    sequence.seed = seed;
    sequence.coarse = dice.chance(50);
    int nextId = 1;
    if (dice.chance(40)) {
        Step step;
        step.kind = Step::Kind::userWrites;
        step.mode = dice.pick<mode_t>({0644, 0664, 0600, 0640});
        sequence.steps.push_back(step);
    }
    const int count = 2 + dice.below(5);
    for (int i = 0; i < count; ++i) {
        Step step;
        step.kind = static_cast<Step::Kind>(
            dice.weighted({66, 5, 8, 4, 7, runAsRoot() ? 4 : 0, 6}));
        step.name = dice.pick({kLinkNames[0], kLinkNames[1]});
        step.mode = dice.pick<mode_t>({0600, 0640, 0644, 0664, 0666});
        step.uid = dice.pick<uid_t>({0, 65534});
        if (step.kind == Step::Kind::run) {
            step.plan = randomPlan(dice, nextId, false);
        }
        sequence.steps.push_back(step);
    }
    return sequence;
}


// The steps that runs of the recpack executable can take: held at the named pipe of their
// input, then sent a signal or given their input.
Plan randomProcessPlan(Dice& dice, int& nextId, bool nested)
{
    Plan plan;
    plan.id = nextId++;
    plan.payload = dice.pick<std::size_t>({10, 10, 3000});
    plan.umask = dice.pick<mode_t>({022, 002, 077, 027});
    if (nested) {
        plan.ending = dice.pick({Ending::good, Ending::good, Ending::missingInput});
        return plan;
    }
    if (dice.chance(10)) {
        plan.foreignLock = dice.pick({LOCK_EX, LOCK_SH});
    }
    plan.ending = dice.pick({Ending::good, Ending::good, Ending::missingInput, Ending::signal, Ending::signal,
                             Ending::kill});
    plan.at = kWaitingForInput;
    plan.signal = plan.ending == Ending::kill ? SIGKILL : dice.pick({SIGTERM, SIGINT, SIGHUP});
    if (plan.ending != Ending::missingInput && dice.chance(55)) {
        plan.meanwhile = dice.pick({Meanwhile::otherRun, Meanwhile::otherRun, Meanwhile::otherRun, Meanwhile::hardLink,
                                    Meanwhile::chmod});
        plan.meanwhileAt = kWaitingForInput;
        plan.chmodTo = dice.pick<mode_t>({0600, 0640, 0644, 0664});
        if (plan.meanwhile == Meanwhile::otherRun) {
            plan.other = std::make_shared<Plan>(randomProcessPlan(dice, nextId, true));
        }
    }
    return plan;
}

Sequence randomProcessSequence(std::uint64_t seed)
{
    Dice dice(seed);
    Sequence sequence;
    sequence.seed = seed;
    sequence.coarse = dice.chance(50);
    int nextId = 1;
    if (dice.chance(40)) {
        Step step;
        step.kind = Step::Kind::userWrites;
        step.mode = dice.pick<mode_t>({0644, 0664, 0600, 0640});
        sequence.steps.push_back(step);
    }
    const int count = 2 + dice.below(3);
    for (int i = 0; i < count; ++i) {
        Step step;
        step.kind = dice.pick({Step::Kind::run, Step::Kind::run, Step::Kind::run, Step::Kind::run, Step::Kind::run,
                               Step::Kind::userLinks, Step::Kind::userChmods});
        step.name = dice.pick({kLinkNames[0], kLinkNames[1]});
        step.mode = dice.pick<mode_t>({0600, 0640, 0644, 0664, 0666});
        if (step.kind == Step::Kind::run) {
            step.plan = randomProcessPlan(dice, nextId, false);
        }
        sequence.steps.push_back(step);
    }
    return sequence;
}

// ---------------------------------------------------------------------------------------------
// What a run did, as its process saw it: kept in memory shared with the children that runs
// ended by a signal are played in.

struct SeenSlot {
    bool present = false;
    char bytes[8192];
    std::size_t size = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;
    std::int64_t accessed = 0;

    void keep(const Seen* seen)
    {
        present = seen != nullptr;
        if (seen != nullptr) {
            size = std::min(seen->bytes.size(), sizeof bytes);
            std::memcpy(bytes, seen->bytes.data(), size);
            mode = seen->mode;
            uid = seen->uid;
            gid = seen->gid;
            inode = seen->inode;
            modified = seen->modified;
            accessed = seen->accessed;
        }
    }
    [[nodiscard]] std::string text() const { return {bytes, size}; }
    // Whether the file seen is this one, as it was: same inode, bytes and modification time.
    [[nodiscard]] bool is(const Seen* seen) const
    {
        return present && seen != nullptr && seen->inode == inode && seen->bytes == text() && seen->modified == modified;
    }
};

struct RunLog {
    int calls = 0;
    int pauses = 0;
    bool opened = false;          // the output's file was opened or created
    bool meanwhileDone = false;
    bool injected = false;        // the planned failing call came
    char injectedEntry[32] = {};
    bool cutFailed = false;
    bool cut = false;             // a cut of a file succeeded
    bool unlinkFailed = false;
    bool signalled = false;
    bool dead = false;            // SIGKILL came: from then on no call of the run does anything
    bool foreignLocked = false;     // another program held a lock on the file at the path at the start
    bool foreignLockLetGo = false;
    // Another run played whole meanwhile, after this run opened its output.
    bool otherAfterOpen = false;
    int callsBeforeOther = 0;     // the calls this run had made when the other run began
    bool otherAfterFinish = false;  // ... after this run's record was whole at the path: it came last
    int otherExit = -1;
    bool otherInPlace = false;
    SeenSlot otherLeft;           // what it left at the path
    SeenSlot linked;              // what the user linked meanwhile, and its name
    char linkName[16] = {};
    // Modes and owners that the file found at the path had during the run.
    int modeCount = 0;
    mode_t modes[8] = {};
    int ownerCount = 0;
    uid_t owners[8] = {};
    char violations[2048] = {};

    void addMode(mode_t mode)
    {
        if (modeCount < 8) {
            modes[modeCount++] = mode;
        }
    }
    void addOwner(uid_t owner)
    {
        if (ownerCount < 8) {
            owners[ownerCount++] = owner;
        }
    }
    void addViolation(const std::string& text)
    {
        const std::size_t used = std::strlen(violations);
        std::snprintf(violations + used, sizeof violations - used, "%s\n", text.c_str());
    }
};

struct Shared {
    RunLog logs[2];  // the run of the step, and the run played whole meanwhile
};
Shared* shared = nullptr;

// How a run ended, as its parent sees it.
struct Ended {
    int exitCode = -1;
    int signal = 0;
    std::string err;
};

// ---------------------------------------------------------------------------------------------
// The model: what the manual allows after a run, given what was there before.

// Written in place, a run that took the lock after another run had finished its record at the
// path, and then failed: the folder takes no new name, so that record cannot stay where the run
// has emptied the file before its first byte. The manual says so: in place, the run that took
// the lock last and failed leaves the file empty and dated 1970 (rule inPlace below).
constexpr bool kInPlaceAFailureEmptiesARecordFinishedMeanwhile = true;

// The rules, each a promise of the manual; a violation names its rule.
//   mode:     what a run leaves at the path has the mode a new output gets (0666 & ~umask) or the
//             mode of the file found, never the temporary's 0600 (when that is neither).
//   theirs:   where another run has put its record at the path meanwhile, that record stays
//             when this run fails or is stopped.
//   inPlace:  the same, where the output is written in place (see above).
//   outcome:  the path holds the old file untouched, nothing, the whole new record, or after a
//             failure or a caught signal an empty file dated 1970, as the ending allows.
//   keeps:    a good run over a file with one name keeps its inode, mode and owner; a new output
//             gets the mode of a new file.
//   owner:    what a run leaves has the owner of the file found, or the run's own for a new one.
//   others:   the path's other names keep the old record whole.
//   names:    no name of a run's own stays, unless SIGKILL ended it or a removal failed.
//   links:    every link count matches the names in the folder.
//   locked:   another program's locked file keeps its bytes.
//   ending:   the exit code, the signal and standard error are those of the ending.
// A run played meanwhile is checked by the same rules, after it ends.
//   lastWins: runs of one output at the same time all succeed, and the path holds the whole
//             record of the last to finish: a run that says it succeeded, and finished after
//             another, has its record at the path.
struct Check {
    const Plan& plan;
    const RunLog& log;
    const Ended& ended;
    const Folder& before;
    const Folder& after;
    std::string path;
    std::set<std::string> skipped;
    bool nested = false;  // played meanwhile, while another run of the same output is under way
    std::vector<std::pair<std::string, std::string>> violations;

    void fail(const std::string& rule, const std::string& text)
    {
        if (skipped.count(rule) == 0) {
            violations.emplace_back(rule, text);
        }
    }

    void run()
    {
        const Seen* found = find(before, kName);
        const Seen* now = find(after, kName);
        const std::string mine = record(plan);
        const mode_t newMode = 0666 & ~plan.umask;
        const bool killed = ended.signal == SIGKILL;
        const bool caught = ended.signal != 0 && !killed;
        const bool good = ended.exitCode == 0 && ended.signal == 0;
        const bool theirsStands = log.otherAfterOpen && log.otherExit == 0;
        const std::string undated = messages::leftUndated(path) + "\n";
        const bool told = ended.err.find(undated) != std::string::npos;
        const bool openFailed = ended.err.starts_with(messages::cannotOpenForOutput(path) + "\n");
        const bool lockedOut = ended.err.starts_with(messages::outputLocked(path) + "\n");
        const bool foreignHeld = log.foreignLocked && !log.foreignLockLetGo;

        // The ending: exit code, signal, standard error.
        checkEnding(good, told, openFailed);

        // What stands at the path, as one of the outcomes the ending allows.
        const bool theirs = log.otherLeft.is(now);
        // A run played before this one opened its output left the file this one found.
        const bool otherBeforeOpen = log.otherExit >= 0 && !log.otherAfterOpen;
        const bool untouched = (otherBeforeOpen && (log.otherLeft.present ? theirs : now == nullptr)) ||
                               (found == nullptr ? now == nullptr
                                                 : now != nullptr && now->inode == found->inode &&
                                                       now->bytes == found->bytes && now->modified == found->modified);
        const bool whole = now != nullptr && now->bytes == mine;
        const bool empty = now != nullptr && now->bytes.empty();
        const bool dated = empty && now->modified == 0 && now->accessed == 0;
        const bool prefix = now != nullptr && mine.starts_with(now->bytes);
        std::vector<std::string> allowed;
        bool matched = false;
        const auto allow = [&](bool condition, const char* what, bool is) {
            if (condition) {
                allowed.emplace_back(what);
                matched = matched || is;
            }
        };
        allow(log.otherAfterFinish, "what a run that began after this one was in place left", theirs);
        if (good) {
            allow(true, "the whole new record", whole);
        } else if (killed) {
            allow(true, "the old file untouched", untouched);
            allow(true, "nothing", now == nullptr);
            allow(plan.ending == Ending::good || plan.ending == Ending::callFails || plan.ending == Ending::kill,
                  "the whole new record", whole);
            allow(log.otherExit >= 0, "what the other run left", theirs);
            allow(plan.inPlace, "a prefix of the new record (in place)", prefix);
            allow(true, "an empty file dated 1970 (a cleanup cut short)", dated);
        } else if (openFailed) {
            allow(true, "the old file untouched (the output could not be opened)", untouched);
            allow(log.otherExit >= 0, "what the other run left", theirs);
        } else {
            // A failure, or a signal caught, after the output was opened.
            if (theirsStands) {
                // Another run's record, put at the path meanwhile, stays.
                allow(true, "the record another run finished meanwhile", theirs);
                allow(plan.inPlace && kInPlaceAFailureEmptiesARecordFinishedMeanwhile,
                      "an empty file dated 1970 (in place, the run that took the lock last empties the file)", dated);
            } else {
                allow(true, "an empty file dated 1970", dated);
                allow(foreignHeld, "the old file untouched (another program holds it locked)", untouched);
                allow(log.otherExit > 0, "what the other run left", theirs);
            }
            allow(lockedOut, "the old file untouched (written in place, the lock never came)", untouched);
            allow(told, "the old file untouched (the second line names it)", untouched);
            allow(told, "an empty file (the second line names it)", empty && !dated);
            allow(log.cutFailed || log.injected, "nothing (a call failed)", now == nullptr);
            allow(log.injected, "the old file untouched (a call failed)", untouched);
            allow(caught || !log.opened, "the old file untouched (stopped before its output was opened)",
                  untouched && !log.opened);
            allow(!log.opened && log.otherExit >= 0, "what the other run left (stopped before its output was opened)",
                  theirs);
            // A new output is put at the path only where that replaces nothing.
            allow(found == nullptr && log.callsBeforeOther > 0 && log.otherExit == 0,
                  "the record another run put at the path after this run found none", theirs);
            allow(caught, "the whole new record (the signal came once it was in place)", whole);
            // Written in place, the file is the run's only once it holds the lock and has cut it.
            allow(caught && plan.inPlace && !log.cut, "the old file untouched (in place, stopped before its cut)",
                  untouched);
            allow(nested, "the old file untouched (the run under way holds it locked)", untouched);
        }
        if (!matched) {
            std::string rule = "outcome";
            if (theirsStands && !good && !killed) {
                rule = plan.inPlace ? "inPlace" : "theirs";
            }
            if (good && theirs) {
                // This run finished last, and said so, but the other run's record stands there.
                rule = "lastWins";
            }
            std::string list;
            for (const std::string& what : allowed) {
                list += (list.empty() ? "" : " | ") + what;
            }
            fail(rule, "the path holds " + describe(now) + "; allowed: " + list);
        }

        // Mode and owner of what this run left at the path.
        const bool leftByThisRun = now != nullptr && !untouched && !theirs && (whole || empty || prefix);
        if (leftByThisRun) {
            checkModeAndOwner(*now, found, newMode);
        }
        if (good && now != nullptr && whole) {
            checkKeeps(*now, found, newMode);
        }

        checkOtherNames(found, now);
        checkNames(killed);
        checkLinkCounts();
    }

    void checkEnding(bool good, bool told, bool openFailed)
    {
        (void)told;
        const bool signalCame = log.signalled && (plan.ending == Ending::signal || plan.ending == Ending::kill);
        if (signalCame) {
            if (ended.signal != plan.signal) {
                fail("ending", "the run ended with exit code " + std::to_string(ended.exitCode) + ", signal " +
                                   std::to_string(ended.signal) + ", not by signal " + std::to_string(plan.signal));
            }
            return;
        }
        if (ended.signal != 0) {
            fail("ending", "the run ended by signal " + std::to_string(ended.signal) + ", which was not sent");
            return;
        }
        const bool mayFail = log.injected || (openFailed && plan.inPlace) || (plan.inPlace && (log.foreignLocked || plan.meanwhile != Meanwhile::none || nested)) ||
                             (plan.meanwhile == Meanwhile::otherRun && plan.other->inPlace);
        switch (plan.ending) {
        case Ending::good:
        case Ending::callFails:
        case Ending::signal:
        case Ending::kill:
            if (!good && !mayFail) {
                fail("ending", "a run that nothing made fail ended with exit code " + std::to_string(ended.exitCode) +
                                   ": " + ended.err);
            }
            if (good && !ended.err.empty()) {
                fail("ending", "a good run wrote to standard error: " + ended.err);
            }
            if (plan.inPlace && log.foreignLocked && !log.foreignLockLetGo && plan.ending == Ending::good &&
                ended.err != messages::outputLocked(path) + "\n") {
                fail("ending", "a run in place that never got the lock said: " + ended.err);
            }
            break;
        case Ending::missingInput:
        case Ending::failsMidWrite:
            if (ended.exitCode != 1) {
                fail("ending", "a failing run ended with exit code " + std::to_string(ended.exitCode));
            } else if (!openFailed && !log.injected && ended.err.find(".mid\"") == std::string::npos &&
                       ended.err.find("locked") == std::string::npos) {
                fail("ending", "a failing run said: " + ended.err);
            }
            break;
        }
    }

    // Fault 1 of the output path: a failed run on a new output left the temporary's 0600.
    void checkModeAndOwner(const Seen& now, const Seen* found, mode_t newMode)
    {
        std::set<mode_t> modes{newMode};
        std::set<uid_t> owners{::geteuid()};
        if (found != nullptr) {
            modes.insert(found->mode);
            owners.insert(found->uid);
        }
        for (int i = 0; i < log.modeCount; ++i) {
            modes.insert(log.modes[i]);
        }
        for (int i = 0; i < log.ownerCount; ++i) {
            owners.insert(log.owners[i]);
        }
        if (log.otherLeft.present) {
            modes.insert(log.otherLeft.mode);
            owners.insert(log.otherLeft.uid);
            modes.insert(0666 & ~plan.other->umask);
        }
        if (modes.count(now.mode) == 0) {
            std::string list;
            for (const mode_t mode : modes) {
                list += (list.empty() ? "" : " or ") + octal(mode);
            }
            fail("mode", "the path holds " + describe(&now) + ": mode " + octal(now.mode) + ", not " + list);
        }
        if (owners.count(now.uid) == 0) {
            fail("owner", "the path holds " + describe(&now) + ": owner " + std::to_string(now.uid));
        }
    }

    // A quiet good run (nothing else happened meanwhile) keeps a file with one name: inode, mode
    // and owner; gives a file with other names a new inode with its mode; and a new output the
    // mode of a new file.
    void checkKeeps(const Seen& now, const Seen* found, mode_t newMode)
    {
        const bool quiet = plan.meanwhile == Meanwhile::none && plan.foreignLock == 0 && !log.injected && !nested;
        if (!quiet) {
            return;
        }
        if (found == nullptr) {
            if (now.mode != newMode || now.uid != ::geteuid()) {
                fail("keeps", "a new output holds " + describe(&now) + ", not mode " + octal(newMode));
            }
            return;
        }
        if (found->links == 1 && (now.inode != found->inode || now.mode != found->mode || now.uid != found->uid)) {
            fail("keeps", "an output with one name was " + describe(found) + ", is " + describe(&now));
        }
        if (found->links > 1 && !plan.inPlace && (now.inode == found->inode || now.mode != found->mode)) {
            fail("keeps", "an output with other names was " + describe(found) + ", is " + describe(&now));
        }
    }

    void checkOtherNames(const Seen* found, const Seen* now)
    {
        const bool inPlace = plan.inPlace || (plan.other && plan.other->inPlace);
        for (const auto& [name, was] : before) {
            if (name == kName || hidden(name)) {
                continue;
            }
            const Seen* is = find(after, name);
            if (inPlace && found != nullptr && was.inode == found->inode) {
                // Written where it stands: its other names are the same file.
                continue;
            }
            if (is == nullptr || is->inode != was.inode || is->bytes != was.bytes || is->modified != was.modified) {
                fail("others", name + " was " + describe(&was) + ", is " + describe(is));
            }
        }
        // A name that the user made meanwhile for the old record keeps it; one made for what the
        // run had already made of the file (emptied it, or written it in place) is that file.
        if (log.linkName[0] != '\0') {
            const Seen* is = find(after, log.linkName);
            const bool same = now != nullptr && is != nullptr && is->inode == now->inode;
            const bool madeForOld = found != nullptr && log.linked.text() == found->bytes &&
                                    log.linked.modified == found->modified;
            // Without renameat2 a failed run cuts the file found where it stands, and a name made
            // between its look at the link count and the cut is that emptied file (as the manual says).
            const bool cutWhereItStands =
                RECPACK_RENAMEAT2 == 0 && plan.ending != Ending::good && now != nullptr && now->bytes.empty();
            if (is != nullptr && !log.linked.is(is) &&
                !(same && (inPlace || !madeForOld || now->bytes == record(plan) || cutWhereItStands))) {
                Seen linked;
                linked.bytes = log.linked.text();
                linked.mode = log.linked.mode;
                linked.inode = log.linked.inode;
                linked.modified = log.linked.modified;
                fail("others", std::string(log.linkName) + ", made meanwhile when the path held " + describe(&linked) +
                                   ", is " + describe(is));
            }
        }
    }

    void checkNames(bool killed)
    {
        for (const auto& [name, seen] : after) {
            if (name == kName || before.count(name) != 0 || name == log.linkName) {
                continue;
            }
            if (hidden(name) && (killed || log.unlinkFailed || log.injected)) {
                continue;
            }
            fail("names", "a name stays: " + name + ", " + describe(&seen));
        }
        for (const auto& [name, seen] : before) {
            if (name != kName && !hidden(name) && after.count(name) == 0) {
                fail("names", "a name is gone: " + name);
            }
        }
    }

    void checkLinkCounts()
    {
        for (const auto& entry : after) {
            const std::string& name = entry.first;
            const Seen& seen = entry.second;
            const auto sharing = std::count_if(after.begin(), after.end(),
                                               [&seen](const auto& other) { return other.second.inode == seen.inode; });
            if (static_cast<nlink_t>(sharing) != seen.links) {
                fail("links", name + " has " + std::to_string(seen.links) + " links, " + std::to_string(sharing) +
                                  " of them in the folder");
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Playing a sequence.

struct Player;
Player* player = nullptr;

// The run whose calls the table's entries count: the step's, or the one played meanwhile.
struct Context {
    const Plan* plan = nullptr;
    RunLog* log = nullptr;
};
Context contexts[2];
int depth = -1;
bool inChild = false;
std::int64_t fakeNow = 0;

const OutputCalls& real()
{
    return systemOutputCalls();
}

// Where a run's standard error goes, one file for each level of runs, emptied for each run.
int errorFile(int level)
{
    static int files[2] = {-1, -1};
    if (files[level] < 0) {
        files[level] = ::memfd_create("stderr", MFD_CLOEXEC);
    }
    (void)::ftruncate(files[level], 0);
    ::lseek(files[level], 0, SEEK_SET);
    return files[level];
}

std::string readErrorFile(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    for (off_t at = 0; (got = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += got) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

struct Player {
    explicit Player(const ScratchDir& folder) : dir(folder) {}

    const ScratchDir& dir;  // emptied for each sequence
    bool processes = false;  // runs are the recpack executable, and its inputs are in inputs
    const ScratchDir* inputs = nullptr;
    Sequence sequence;
    std::set<std::string> skipped;
    bool verbose = false;
    std::int64_t tick = 0;  // the one time of a coarse clock
    int foreignFd = -1;
    std::vector<std::pair<std::string, std::string>> violations;
    std::size_t failedStep = 0;

    [[nodiscard]] std::string path() const { return (dir / kName).string(); }

    // On a coarse clock every time a step made is the same tick, as one that ticks once a second
    // gives to runs that follow each other quickly.
    void coarsen()
    {
        if (!sequence.coarse) {
            return;
        }
        for (const auto& [name, seen] : look(dir.path())) {
            if (seen.regular && seen.modified >= (tick - 1) * kNanosecond && seen.modified != tick * kNanosecond) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {tick, 0}};
                ::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
        }
    }

    void removeHidden()
    {
        for (const auto& [name, seen] : look(dir.path())) {
            if (hidden(name)) {
                fs::remove(dir / name);
            }
        }
    }

    // What the user does between runs, or meanwhile.
    void linkPath(RunLog* log)
    {
        const Folder now = look(dir.path());
        for (const char* name : kLinkNames) {
            if (now.count(name) == 0 && ::link(path().c_str(), (dir / name).c_str()) == 0) {
                if (log != nullptr) {
                    std::snprintf(log->linkName, sizeof log->linkName, "%s", name);
                    log->linked.keep(find(look(dir.path()), name));
                }
                return;
            }
        }
    }

    void perform(const Step& step)
    {
        switch (step.kind) {
        case Step::Kind::run:
            if (processes) {
                playProcessRun(step.plan);
            } else {
                playRun(step.plan);
            }
            return;
        case Step::Kind::userWrites: {
            fs::remove(dir / kName);
            writeFile(dir / kName, "the user's own file " + std::to_string(step.mode));
            ::chmod(path().c_str(), step.mode);
            const struct timespec times[2] = {{kUserSeconds, 0}, {kUserSeconds + step.mode, 0}};
            ::utimensat(AT_FDCWD, path().c_str(), times, 0);
            return;
        }
        case Step::Kind::userLinks:
            if (fs::exists(dir / kName) && !fs::exists(dir / step.name)) {
                fs::create_hard_link(dir / kName, dir / step.name);
            }
            return;
        case Step::Kind::userUnlinks:
            fs::remove(dir / step.name);
            return;
        case Step::Kind::userChmods:
            ::chmod(path().c_str(), step.mode);
            return;
        case Step::Kind::userChowns:
            (void)::chown(path().c_str(), step.uid, step.uid);
            return;
        case Step::Kind::userRemoves:
            fs::remove(dir / kName);
            return;
        }
    }

    // Plays the sequence, checking after each step; stops at the first step with a violation.
    void play()
    {
        tick = static_cast<std::int64_t>(::time(nullptr));
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            if (verbose) {
                std::printf("step %zu: %s\n", i + 1, describe(step).c_str());
            }
            perform(step);
            coarsen();
            if (!violations.empty()) {
                failedStep = i;
                return;
            }
        }
    }

    // The violations of the run played meanwhile, one "rule<TAB>text" a line, under their rules.
    static void reportMeanwhile(Check& check, const RunLog& log)
    {
        std::stringstream lines(log.violations);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos) {
                check.violations.emplace_back(line.substr(0, tab), line.substr(tab + 1));
            }
        }
    }

    // Another program's file, locked for the whole run, keeps its bytes.
    void checkLockedFile(Check& check, const std::string& lockedBytes, const RunLog& log)
    {
        if (foreignFd < 0) {
            return;
        }
        // A lock call made to fail stands for a file system without locks, where no other
        // program's lock could hold either.
        if (!log.foreignLockLetGo && std::strcmp(log.injectedEntry, "lock") != 0) {
            std::string held(lockedBytes.size() + 16, '\0');
            const ssize_t got = ::pread(foreignFd, held.data(), held.size(), 0);
            held.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            if (held != lockedBytes) {
                check.fail("locked", "another program's locked file now holds " + std::to_string(held.size()) + " bytes");
            }
        }
        ::close(std::exchange(foreignFd, -1));
    }

    // One run: played, then checked against the model.
    void playRun(const Plan& plan)
    {
        const Folder before = look(dir.path());
        RunLog& log = shared->logs[0];
        log = RunLog{};
        if (const Seen* found = find(before, kName)) {
            log.addMode(found->mode);
            log.addOwner(found->uid);
        }
        if (plan.foreignLock != 0) {
            foreignFd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
            if (foreignFd >= 0 && ::flock(foreignFd, plan.foreignLock | LOCK_NB) != 0) {
                ::close(std::exchange(foreignFd, -1));
            }
            log.foreignLocked = foreignFd >= 0;
        }
        const std::string lockedBytes = foreignFd >= 0 ? find(before, kName)->bytes : std::string{};
        const bool forked = plan.ending == Ending::signal;
        const Ended ended = forked ? runInChild(plan, 0) : runHere(plan, 0);
        const Folder after = look(dir.path());
        Check check{plan, log, ended, before, after, path(), skipped, false, {}};
        check.run();
        reportMeanwhile(check, log);
        checkLockedFile(check, lockedBytes, log);
        if (verbose) {
            std::printf("  exit %d, signal %d, stderr \"%s\"\n  path before: %s\n  path after:  %s\n", ended.exitCode,
                        ended.signal, ended.err.c_str(), describe(find(before, kName)).c_str(),
                        describe(find(after, kName)).c_str());
        }
        for (auto& violation : check.violations) {
            violations.push_back(violation);
        }
        removeHidden();
    }


    // One run of the recpack executable. Its input is a named pipe: once this process's open of
    // the pipe returns, the run has its output open and waits for its first byte, the point at
    // which what happens meanwhile is done and the signal sent.
    void playProcessRun(const Plan& plan)
    {
        const Folder before = look(dir.path());
        RunLog& log = shared->logs[0];
        log = RunLog{};
        if (const Seen* found = find(before, kName)) {
            log.addMode(found->mode);
            log.addOwner(found->uid);
        }
        if (plan.foreignLock != 0) {
            foreignFd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
            if (foreignFd >= 0 && ::flock(foreignFd, plan.foreignLock | LOCK_NB) != 0) {
                ::close(std::exchange(foreignFd, -1));
            }
            log.foreignLocked = foreignFd >= 0;
        }
        const std::string lockedBytes = foreignFd >= 0 ? find(before, kName)->bytes : std::string{};
        const Ended ended = runProcess(plan, log, false);
        const Folder after = look(dir.path());
        Check check{plan, log, ended, before, after, path(), skipped, false, {}};
        check.run();
        reportMeanwhile(check, log);
        checkLockedFile(check, lockedBytes, log);
        if (verbose) {
            std::printf("  exit %d, signal %d, stderr \"%s\"\n  path before: %s\n  path after:  %s\n", ended.exitCode,
                        ended.signal, ended.err.c_str(), describe(find(before, kName)).c_str(),
                        describe(find(after, kName)).c_str());
        }
        for (auto& violation : check.violations) {
            violations.push_back(violation);
        }
        removeHidden();
    }

    Ended runProcess(const Plan& plan, RunLog& log, bool nested)
    {
        char name[8];
        std::snprintf(name, sizeof name, "R%03d", plan.id % 1000);
        const std::string bytes = record(plan);
        const std::string payload = bytes.substr(buildMidiSongPrefix(name).size());
        const std::string tag = nested ? "other" : "run";
        const fs::path input = *inputs / (tag + ".mid");
        const fs::path errors = *inputs / (tag + ".err");
        fs::remove(input);
        const bool held = !nested && plan.ending != Ending::missingInput;
        if (held) {
            ::mkfifo(input.c_str(), 0600);
        } else if (plan.ending != Ending::missingInput) {
            writeFile(input, payload);
        }
        RunOptions options;
        options.stderrPath = errors.string();
        const std::vector<std::string> arguments{"-type", "midi", "-name", name, "-midFile", input.string(), "-o", path()};
        const mode_t mask = ::umask(plan.umask);
        const int process = start(arguments, dir.path(), options);
        ::umask(mask);
        if (held) {
            // The run opens its output, then its input: a writer's open returns once it has.
            int writer = -1;
            while ((writer = ::open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
                   !hasEnded(process)) {
                ::sched_yield();
            }
            log.opened = writer >= 0;
            if (writer >= 0 && plan.meanwhile != Meanwhile::none) {
                doMeanwhile(plan, log);
            }
            if (writer >= 0 && (plan.ending == Ending::signal || plan.ending == Ending::kill)) {
                log.signalled = true;
                ::kill(process, plan.signal);
            } else if (writer >= 0) {
                (void)::fcntl(writer, F_SETFL, 0);
                const sighandler_t previous = std::signal(SIGPIPE, SIG_IGN);
                if (::write(writer, payload.data(), payload.size()) < 0) {
                    // The run is gone already: what it left is checked as it is.
                }
                std::signal(SIGPIPE, previous);
            }
            if (writer >= 0) {
                ::close(writer);
            }
        }
        const RunResult result = finish(process);
        Ended ended;
        ended.exitCode = result.exitCode;
        ended.signal = result.signal;
        ended.err = readFile(errors);
        return ended;
    }

    // The run's course, as a packer goes: the output opened, the input waited for, the bytes
    // written in two parts, the output finished.
    void course(const Plan& plan, RunLog& log)
    {
        OutputFile output = openOutputFile(path());
        if (plan.meanwhile != Meanwhile::none && plan.meanwhileEntry == nullptr && plan.meanwhileAt == kWaitingForInput) {
            doMeanwhile(plan, log);
        }
        if (plan.ending == Ending::kill && plan.at == kWaitingForInput) {
            log.signalled = true;
            log.dead = true;
            throw RunEnded{-1};
        }
        if (plan.ending == Ending::signal && plan.at == kWaitingForInput) {
            log.signalled = true;
            ::raise(plan.signal);
        }
        if (plan.ending == Ending::missingInput) {
            fatalError(messages::cannotOpenForInput("in.mid"));
        }
        const std::string bytes = record(plan);
        output.write(std::string_view(bytes).substr(0, bytes.size() / 2));
        if (plan.ending == Ending::failsMidWrite) {
            fatalError(messages::fileChanged("in.mid"));
        }
        output.write(std::string_view(bytes).substr(bytes.size() / 2));
        output.finish();
    }

    // Runs the course in this process, standard error caught; the umask is the run's.
    Ended runHere(const Plan& plan, int level)
    {
        RunLog& log = shared->logs[level];
        const int savedErr = ::dup(STDERR_FILENO);
        const int caught = errorFile(level);
        ::dup2(caught, STDERR_FILENO);
        const mode_t mask = ::umask(plan.umask);
        contexts[level] = {&plan, &log};
        const int savedDepth = std::exchange(depth, level);
        Ended ended;
        try {
            course(plan, log);
            ended.exitCode = 0;
        } catch (const RunEnded& end) {
            ended.exitCode = end.exitCode;
        }
        if (log.dead) {
            ended.exitCode = -1;
            ended.signal = SIGKILL;
        }
        depth = savedDepth;
        ::umask(mask);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedErr);
        ended.err = readErrorFile(caught);
        return ended;
    }

    // Runs the course in a child process, where a signal may end it.
    Ended runInChild(const Plan& plan, int level)
    {
        const int caught = errorFile(level);
        const pid_t child = ::fork();
        if (child == 0) {
            inChild = true;
            ::dup2(caught, STDERR_FILENO);
            ::umask(plan.umask);
            contexts[level] = {&plan, &shared->logs[level]};
            depth = level;
            int code = 0;
            try {
                course(plan, shared->logs[level]);
            } catch (const RunEnded& end) {
                code = end.exitCode;
            }
            ::_exit(code);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        Ended ended;
        ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        ended.err = readErrorFile(caught);
        return ended;
    }

    // What happens meanwhile, between two calls of the run.
    void doMeanwhile(const Plan& plan, RunLog& log)
    {
        log.meanwhileDone = true;
        if (verbose) {
            std::printf("    meanwhile, the path holds %s\n", describe(find(look(dir.path()), kName)).c_str());
        }
        switch (plan.meanwhile) {
        case Meanwhile::none:
            return;
        case Meanwhile::hardLink:
            linkPath(&log);
            return;
        case Meanwhile::chmod:
            if (::chmod(path().c_str(), plan.chmodTo) == 0) {
                log.addMode(plan.chmodTo);
            }
            return;
        case Meanwhile::chown:
            if (::chown(path().c_str(), plan.chownTo, plan.chownTo) == 0) {
                log.addOwner(plan.chownTo);
            }
            return;
        case Meanwhile::otherRun:
            break;
        }
        if (foreignFd >= 0) {
            // The program that held the lock lets it go: the run played now stands for it.
            (void)::flock(foreignFd, LOCK_UN);
            log.foreignLockLetGo = true;
        }
        const Plan& other = *plan.other;
        const Folder before = look(dir.path());
        if (const Seen* now = find(before, kName)) {
            log.otherAfterFinish = now->bytes == record(plan);
        }
        RunLog& otherLog = shared->logs[1];
        otherLog = RunLog{};
        if (const Seen* found = find(before, kName)) {
            otherLog.addMode(found->mode);
            otherLog.addOwner(found->uid);
        }
        // A run of another process: where this run is in a child of its own (its signal handler
        // knows one output), the other run is played in a child of that child.
        const Ended ended = processes ? runProcess(other, otherLog, true)
                            : inChild ? runInChild(other, 1)
                                      : runHere(other, 1);
        const Folder after = look(dir.path());
        Check check{other, otherLog, ended, before, after, path(), skipped, true, {}};
        check.run();
        for (const auto& [rule, text] : check.violations) {
            std::string line = rule;
            line.append("\tthe run played meanwhile: ").append(text);
            log.addViolation(line);
        }
        log.otherAfterOpen = log.opened;
        log.callsBeforeOther = std::max(0, log.calls - 1);
        log.otherExit = ended.exitCode;
        log.otherInPlace = other.inPlace;
        log.otherLeft.keep(find(after, kName));
        coarsen();
        const Folder coarsened = look(dir.path());
        if (const Seen* now = find(coarsened, kName)) {
            log.otherLeft.modified = now->modified;
            if (!log.opened) {
                // Played before this run opened its output: it is the file this run finds.
                log.addMode(now->mode);
                log.addOwner(now->uid);
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The table's entries: each counts the call, does what happens meanwhile, raises the planned
// signal, fails the planned call, and refuses new names in a folder that refuses them.

// Whether the call is to fail; errno is set then.
bool atCall(const char* entry, bool changesNames, bool creates)
{
    if (depth < 0 || player == nullptr) {
        return false;
    }
    Context& context = contexts[depth];
    const Plan& plan = *context.plan;
    RunLog& log = *context.log;
    ++log.calls;
    if (player->verbose) {
        std::printf("    %s call %d: %s\n", depth == 0 ? "run" : "other run", log.calls, entry);
        std::fflush(stdout);
    }
    if (log.dead) {
        errno = EIO;
        return true;
    }
    // Once a signal came, the run is ending: nothing more happens meanwhile (its handler may be
    // making these calls).
    if (plan.meanwhile != Meanwhile::none && !log.meanwhileDone && !log.signalled &&
        (plan.meanwhileEntry != nullptr ? std::strcmp(plan.meanwhileEntry, entry) == 0 : plan.meanwhileAt == log.calls)) {
        player->doMeanwhile(plan, log);
    }
    if (plan.ending == Ending::kill && !log.signalled && plan.at == log.calls) {
        // The process is gone: neither this call nor any later one does anything, and no
        // cleanup of its can change a file (what it writes goes only to its own file, as the
        // writes that SIGKILL may cut short would have).
        log.signalled = true;
        log.dead = true;
        errno = EIO;
        return true;
    }
    if (plan.ending == Ending::signal && !log.signalled && plan.at == log.calls) {
        log.signalled = true;
        ::raise(plan.signal);
    }
    if (plan.ending == Ending::callFails && !log.injected &&
        (plan.failingEntry != nullptr ? std::strcmp(plan.failingEntry, entry) == 0 : plan.at == log.calls)) {
        log.injected = true;
        std::snprintf(log.injectedEntry, sizeof log.injectedEntry, "%s", entry);
        if (std::strcmp(entry, "truncate") == 0) {
            log.cutFailed = true;
        }
        if (std::strcmp(entry, "unlink") == 0) {
            log.unlinkFailed = true;
        }
        errno = plan.error;
        return true;
    }
    if (plan.inPlace && (changesNames || creates)) {
        errno = EACCES;
        return true;
    }
    return false;
}

RunLog* currentLog()
{
    return depth < 0 ? nullptr : contexts[depth].log;
}

int openHook(int folder, const char* name, int flags, mode_t mode)
{
    if (atCall("open", false, (flags & O_CREAT) != 0)) {
        return -1;
    }
    const int fd = real().open(folder, name, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY) == 0 && currentLog() != nullptr) {
        currentLog()->opened = true;
    }
    return fd;
}
int renameWithoutReplacingHook(int folder, const char* from, const char* to)
{
    return atCall("renameWithoutReplacing", true, false) ? -1 : real().renameWithoutReplacing(folder, from, to);
}
int exchangeHook(int folder, const char* first, const char* second)
{
    return atCall("exchange", true, false) ? -1 : real().exchange(folder, first, second);
}
int linkHook(int folder, const char* from, const char* to)
{
    return atCall("link", true, false) ? -1 : real().link(folder, from, to);
}
int renameHook(int folder, const char* from, const char* to)
{
    return atCall("rename", true, false) ? -1 : real().rename(folder, from, to);
}
int unlinkHook(int folder, const char* name)
{
    return atCall("unlink", true, false) ? -1 : real().unlink(folder, name);
}
int closeHook(int fd)
{
    if (atCall("close", false, false)) {
        ::close(fd);
        return -1;
    }
    return real().close(fd);
}
int truncateHook(int fd, off_t length)
{
    if (atCall("truncate", false, false)) {
        return -1;
    }
    const int result = real().truncate(fd, length);
    if (result == 0 && currentLog() != nullptr) {
        currentLog()->cut = true;
    }
    return result;
}
int setTimesHook(int fd, const struct timespec* times)
{
    return atCall("setTimes", false, false) ? -1 : real().setTimes(fd, times);
}
int changeModeHook(int fd, mode_t mode)
{
    return atCall("changeMode", false, false) ? -1 : real().changeMode(fd, mode);
}
int lockHook(int fd, int operation)
{
    return atCall("lock", false, false) ? -1 : real().lock(fd, operation);
}
int statusHook(int fd, struct stat* status)
{
    return atCall("status", false, false) ? -1 : real().status(fd, status);
}
int statusAtHook(int folder, const char* name, struct stat* status)
{
    return atCall("statusAt", false, false) ? -1 : real().statusAt(folder, name, status);
}
std::int64_t millisecondsHook()
{
    return fakeNow;
}
void pauseHook(std::int64_t milliseconds)
{
    fakeNow += milliseconds;
    if (depth < 0 || player == nullptr) {
        return;
    }
    const Plan& plan = *contexts[depth].plan;
    RunLog& log = *contexts[depth].log;
    ++log.pauses;
    if (plan.meanwhile != Meanwhile::none && !log.meanwhileDone && plan.meanwhileEntry == nullptr &&
        plan.meanwhileAt == kFirstPause) {
        player->doMeanwhile(plan, log);
    }
}

void makeShared()
{
    if (shared == nullptr) {
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        shared = new (memory) Shared;
    }
}

// The table with the entries above, for the length of a test; the system's own after it.
class ModelCalls {
  public:
    ModelCalls()
    {
        OutputCalls calls = systemOutputCalls();
        calls.open = openHook;
        calls.renameWithoutReplacing = renameWithoutReplacingHook;
        calls.exchange = exchangeHook;
        calls.link = linkHook;
        calls.rename = renameHook;
        calls.unlink = unlinkHook;
        calls.close = closeHook;
        calls.truncate = truncateHook;
        calls.setTimes = setTimesHook;
        calls.changeMode = changeModeHook;
        calls.lock = lockHook;
        calls.status = statusHook;
        calls.statusAt = statusAtHook;
        calls.milliseconds = millisecondsHook;
        calls.pause = pauseHook;
        outputCalls = calls;
        makeShared();
    }
    ~ModelCalls() { outputCalls = systemOutputCalls(); }
    ModelCalls(const ModelCalls&) = delete;
    ModelCalls& operator=(const ModelCalls&) = delete;
};

std::set<std::string> skippedRules()
{
    std::set<std::string> rules;
    const char* value = std::getenv("RECPACK_MODEL_SKIP");
    std::stringstream list(value != nullptr ? value : "");
    std::string rule;
    while (std::getline(list, rule, ',')) {
        rules.insert(rule);
    }
    return rules;
}

// Plays one seed in a folder of its own; the violations, and the replay when there are any.
struct Verdict {
    std::vector<std::pair<std::string, std::string>> violations;
    std::string replay;
};

Verdict playSeed(const ScratchDir& scratch, std::uint64_t seed, bool verbose, const ScratchDir* inputs = nullptr)
{
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        fs::remove_all(entry.path());
    }
    Player one(scratch);
    one.processes = inputs != nullptr;
    one.inputs = inputs;
    one.sequence = inputs != nullptr ? randomProcessSequence(seed) : randomSequence(seed);
    one.skipped = skippedRules();
    one.verbose = verbose;
    fakeNow = 0;
    player = &one;
    one.play();
    player = nullptr;
    Verdict verdict;
    verdict.violations = one.violations;
    if (!verdict.violations.empty()) {
        verdict.replay = describe(one.sequence, one.failedStep);
    }
    return verdict;
}

// Plays count sequences from the seed RECPACK_MODEL_FIRST_SEED (1), or only RECPACK_MODEL_SEED,
// and fails with the first few replays and a count of the sequences that broke each rule.
void playSeeds(std::uint64_t defaultCount, const ScratchDir* inputs)
{
    const std::uint64_t only = environmentNumber("RECPACK_MODEL_SEED", 0);
    const std::uint64_t first = only != 0 ? only : environmentNumber("RECPACK_MODEL_FIRST_SEED", 1);
    const std::uint64_t count = only != 0 ? 1 : environmentNumber("RECPACK_MODEL_SEQUENCES", defaultCount);
    std::map<std::string, std::pair<int, std::uint64_t>> byRule;  // how many sequences, and the first seed
    int failed = 0;
    std::string seedsSeen;
    const ScratchDir scratch;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const Verdict verdict = playSeed(scratch, seed, only != 0, inputs);
        if (verdict.violations.empty()) {
            continue;
        }
        std::set<std::string> rules;
        for (const auto& [rule, text] : verdict.violations) {
            rules.insert(rule);
        }
        if (failed < 40) {
            std::string list;
            for (const std::string& rule : rules) {
                list += " " + rule;
            }
            seedsSeen += "  seed " + std::to_string(seed) + ":" + list + "\n";
        }
        for (const std::string& rule : rules) {
            auto& entry = byRule[rule];
            if (entry.first++ == 0) {
                entry.second = seed;
            }
        }
        if (++failed <= 3 || only != 0) {
            std::string text;
            for (const auto& [rule, violation] : verdict.violations) {
                text.append("  [").append(rule).append("] ").append(violation).append("\n");
            }
            ADD_FAILURE() << "seed " << seed << " leaves what the manual does not allow:\n"
                          << text << verdict.replay;
        }
    }
    std::string summary;
    for (const auto& [rule, entry] : byRule) {
        summary += "  " + rule + ": " + std::to_string(entry.first) + " sequence(s), first seed " +
                   std::to_string(entry.second) + "\n";
    }
    EXPECT_EQ(failed, 0) << "of " << count << " sequences from seed " << first << ", by rule:\n" << summary << seedsSeen;
}

// Random sequences in-process, through the table of the output's calls: every step leaves only
// what the model allows.
TEST(OutputModel, RandomSequencesLeaveOnlyWhatTheManualAllows)
{
    RECPACK_POSIX_ONLY();
    const ModelCalls calls;
#if defined(__SANITIZE_ADDRESS__)
    playSeeds(300, nullptr);
#else
    playSeeds(1000, nullptr);
#endif
}

// Random sequences of the recpack executable, held at the named pipe of its input and sent real
// signals there; another run of the executable played whole meanwhile.
TEST(OutputModelProcesses, RandomSequencesLeaveOnlyWhatTheManualAllows)
{
    RECPACK_POSIX_ONLY();
    makeShared();
    const ScratchDir inputs;
    playSeeds(60, &inputs);
}

// ---------------------------------------------------------------------------------------------
// Sequences written out: each shows one fault that the random sequences found, in the fewest
// steps, at a point named by the call of the table rather than its number.

Plan makePlan(int id, Ending ending)
{
    Plan plan;
    plan.id = id;
    plan.ending = ending;
    return plan;
}

Step runStep(const Plan& plan)
{
    Step step;
    step.plan = plan;
    return step;
}

Step usersFile(mode_t mode)
{
    Step step;
    step.kind = Step::Kind::userWrites;
    step.mode = mode;
    return step;
}

struct Written {
    const char* name;
    const char* rule;  // the rule that today's code broke in it
    std::function<Sequence()> make;
};

std::vector<Written> writtenSequences()
{
    return {
        // A failed run on a new output left an empty file with the temporary's mode 0600; a
        // later good run kept it.
        {"AFailedRunOnANewOutputLeavesTheModeOfANewFile", "mode",
         [] {
             Sequence sequence;
             sequence.steps = {runStep(makePlan(1, Ending::missingInput)), runStep(makePlan(2, Ending::good))};
             return sequence;
         }},
        // Run 2 waits for its input over run 1's record; run 3 publishes a record of the same size
        // into the same inode within one tick; run 2 then fails and took run 3's record for the
        // file it found, emptying it.
        {"WithinOneTickAFailingRunKeepsTheRecordAnotherRunFinished", "theirs",
         [] {
             Sequence sequence;
             sequence.coarse = true;
             Plan failing = makePlan(2, Ending::missingInput);
             failing.meanwhile = Meanwhile::otherRun;
             failing.meanwhileAt = kWaitingForInput;
             failing.other = std::make_shared<Plan>(makePlan(3, Ending::good));
             sequence.steps = {runStep(makePlan(1, Ending::good)), runStep(failing)};
             return sequence;
         }},
        // In place, run 2 waits for a lock; the holder lets it go and run 3 writes its record in
        // place meanwhile; run 2 then fails, and empties run 3's record.
        {"InPlaceARunThatWaitedAndFailedLeavesWhatTheManualSays", "inPlace",
         [] {
             Sequence sequence;
             Plan waiting = makePlan(2, Ending::failsMidWrite);
             waiting.inPlace = true;
             waiting.foreignLock = LOCK_EX;
             waiting.meanwhile = Meanwhile::otherRun;
             waiting.meanwhileAt = kFirstPause;
             Plan other = makePlan(3, Ending::good);
             other.inPlace = true;
             waiting.other = std::make_shared<Plan>(other);
             sequence.steps = {runStep(makePlan(1, Ending::good)), runStep(waiting)};
             return sequence;
         }},
        // In place, run 1 looked at the path and found its file; run 2, which may write the folder,
        // puts its record at the path before run 1 cuts the file; run 1 writes its record into the
        // file that no name leads to any more and ends with exit code 0, the path holding run 2's.
        {"InPlaceARunThatSaysItSucceededHasItsRecordAtThePath", "lastWins",
         [] {
             Sequence sequence;
             Plan inPlace = makePlan(1, Ending::good);
             inPlace.inPlace = true;
             inPlace.meanwhile = Meanwhile::otherRun;
             inPlace.meanwhileEntry = "truncate";
             inPlace.other = std::make_shared<Plan>(makePlan(2, Ending::good));
             sequence.steps = {usersFile(0644), runStep(inPlace)};
             return sequence;
         }},
        // The record of a new output could not be given its final mode (fchmod fails, as on some
        // file systems): it was put at the path with the mode 0600 of the run's own file, and the
        // run ended with exit code 0.
        {"ARecordThatCannotGetItsModeIsNotPutAtThePathPrivate", "mode",
         [] {
             Sequence sequence;
             Plan plan = makePlan(1, Ending::callFails);
             plan.failingEntry = "changeMode";
             plan.error = EPERM;
             sequence.steps = {runStep(plan)};
             return sequence;
         }},
        // A failing run looked at the link count of the file it found (one name), then the user
        // made a second name for it before the cut: the cut empties the second name too.
        {"ANameMadeDuringTheCleanupKeepsTheOldRecord", "others",
         [] {
             Sequence sequence;
             Plan failing = makePlan(1, Ending::missingInput);
             failing.meanwhile = Meanwhile::hardLink;
             failing.meanwhileEntry = "truncate";
             sequence.steps = {usersFile(0644), runStep(failing)};
             return sequence;
         }},
    };
}

std::ostream& operator<<(std::ostream& out, const Written& written)
{
    return out << written.name;
}

class OutputModelWritten : public ::testing::TestWithParam<Written> {};

TEST_P(OutputModelWritten, LeavesOnlyWhatTheManualAllows)
{
    RECPACK_POSIX_ONLY();
    const ModelCalls calls;
    const ScratchDir scratch;
    Player one(scratch);
    one.sequence = GetParam().make();
    one.verbose = std::getenv("RECPACK_MODEL_VERBOSE") != nullptr;
    fakeNow = 0;
    player = &one;
    one.play();
    player = nullptr;
    std::string text;
    for (const auto& [rule, violation] : one.violations) {
        text.append("  [").append(rule).append("] ").append(violation).append("\n");
    }
    EXPECT_TRUE(one.violations.empty()) << text << describe(one.sequence, one.failedStep);
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputModelWritten, ::testing::ValuesIn(writtenSequences()),
                         [](const auto& written) { return std::string(written.param.name); });

// Whether the process holds the exclusive flock of the file, as /proc/locks shows it
// ("1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF"): a look that takes no lock of its
// own, so it cannot make the process's try for the lock fail.
bool holdsExclusiveFlock(int process, const std::string& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string mode;
        std::string access;
        long holder = 0;
        std::string where;
        if (!(fields >> number >> kind >> mode >> access >> holder >> where) || kind != "FLOCK" ||
            access != "WRITE" || holder != process) {
            continue;
        }
        const std::string inode = where.substr(where.rfind(':') + 1);
        if (inode == std::to_string(file.st_ino)) {
            return true;
        }
    }
    return false;
}

// Written in place, with real processes: recpack runs as user 65534, which may write the output
// but not its folder. Another program holds the output locked; while the run waits for the lock,
// the holder finishes a record of its own in place (as a run writing in place does) and lets
// the lock go; once the run holds the lock, SIGTERM. The outcome is checked against the model.
TEST(OutputModelProcesses, InPlaceARunThatWaitedAndWasStoppedLeavesWhatTheManualSays)
{
    RECPACK_POSIX_ONLY();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run recpack as a user that may not write the output's folder";
    }
    makeShared();
    const ScratchDir scratch;
    const ScratchDir inputs;
    fs::permissions(scratch.path(), static_cast<fs::perms>(0755));
    fs::permissions(inputs.path(), static_cast<fs::perms>(0755));
    Player one(scratch);
    const std::string path = one.path();
    const Plan first = makePlan(1, Ending::good);
    writeFile(path, record(first));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const Folder before = look(scratch.path());
    RunLog& log = shared->logs[0];
    log = RunLog{};
    log.addMode(0644);
    log.addOwner(65534);
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    log.foreignLocked = true;

    Plan plan = makePlan(2, Ending::signal);
    plan.signal = SIGTERM;
    plan.inPlace = true;
    plan.foreignLock = LOCK_EX;
    const std::string bytes = record(plan);
    const std::string payload = bytes.substr(buildMidiSongPrefix("R002").size());
    const fs::path input = inputs / "run.mid";
    ASSERT_EQ(::mkfifo(input.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(input.c_str(), 0666), 0);
    // Opened for reading and writing, the pipe has a writer from the start: the run's open of it
    // does not wait. The first bytes of the input: the run writes its first byte, for which it
    // needs the lock.
    const int writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, payload.data(), 5), 5);
    RunOptions options;
    options.unprivileged = true;
    // That user may not reach the build folder: the program runs from a copy among the inputs.
    fs::copy_file(RECPACK_EXECUTABLE, inputs / "recpack", fs::copy_options::overwrite_existing);
    options.executable = (inputs / "recpack").string();
    options.stderrPath = (inputs / "run.err").string();
    // The run goes on one system call at a time until it pauses in its wait for the lock: it has
    // then tried the lock and found its time not yet up, and tries again after the pause, however
    // long the test holds it there. Its wait is bounded, so a run left to itself might give up
    // before a busy test lets the lock go.
    options.stepped = true;
    const int process = start({"-type", "midi", "-name", "R002", "-midFile", input.string(), "-o", path},
                              scratch.path(), options);
    for (long call = 0; call != SYS_clock_nanosleep && call != SYS_nanosleep;) {
        call = stepToSystemCall(process);
        ASSERT_GE(call, 0) << "the run ended before it waited for the lock: " << readFile(inputs / "run.err");
    }
    log.opened = true;
    // The holder finishes its own record in place, then lets the lock go, while the run stands
    // still in its wait.
    const Plan other = makePlan(3, Ending::good);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const std::string theirs = record(other);
        ASSERT_EQ(::write(fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
        ::close(fd);
    }
    log.otherAfterOpen = true;
    log.otherExit = 0;
    log.otherLeft.keep(find(look(scratch.path()), kName));
    ::close(holder);
    log.foreignLockLetGo = true;
    letGo(process);
    // Until the run holds the lock. Looked at in /proc/locks, not by taking a shared lock of
    // the test's: the run's next try could meet that lock, pause again and find its time up,
    // the test having held it longer than its wait while the machine was busy.
    while (!holdsExclusiveFlock(process, path) && !hasEnded(process)) {
        ::sched_yield();
    }
    ::kill(process, SIGTERM);
    log.signalled = true;
    ::close(writer);
    const RunResult result = finish(process);
    Ended ended;
    ended.exitCode = result.exitCode;
    ended.signal = result.signal;
    ended.err = readFile(inputs / "run.err");
    plan.other = std::make_shared<Plan>(other);
    const Folder after = look(scratch.path());
    Check check{plan, log, ended, before, after, path, {}, false, {}};
    check.run();
    std::string text;
    for (const auto& [rule, violation] : check.violations) {
        text.append("  [").append(rule).append("] ").append(violation).append("\n");
    }
    EXPECT_TRUE(check.violations.empty()) << text;
}

}  // namespace
}  // namespace recpack::test

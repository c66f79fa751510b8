// The Windows programs' output checked, under Wine, against a model of what they promise any
// sequence of runs leaves.
//
// A seeded driver plays random sequences of steps in a scratch folder, which Wine shares with
// this process: good runs of recpack.exe; failing runs (an input that is missing, a folder as
// the input, an output folder that is missing); runs stopped by Ctrl+C mid-copy (SIGINT, which
// Wine turns into Ctrl+C), also after another run put its record at the path meanwhile; runs
// ended by SIGKILL mid-copy; Ctrl+C just before or just after the output's first file is made,
// or once the output was left alone (interrupt_open.exe); runs while another program holds the
// output open (hold_file.exe: sharing reading and writing, reading only, or mapped); and the
// user's second names (ln), modes (chmod, read-only among them), removals and files.
//
// After each step the output's name, its other names and every hidden name in the folder
// (bytes, mode, link count, file identity, date) and the run's exit code and standard error are
// compared with the model: the output always becomes a new file, of the mode a new file gets;
// its other names keep the old record; a good run leaves the whole record dated now; a failed
// or interrupted one leaves an empty new file dated 1970, unless another run's record stands
// there; an output held open by another program stays as it was, and a good run then says so,
// as a failing run says that one mapped, which it cannot delete, keeps its date;
// no hidden name of a run's own stays unless SIGKILL ended it. A failure prints the seed and the
// steps up to the one that broke a rule.
//
// Environment, for a developer: RECPACK_MODEL_SEED=<n> plays one sequence and prints each
// step; RECPACK_MODEL_SEQUENCES=<n>, RECPACK_MODEL_FIRST_SEED=<n> and RECPACK_MODEL_STEPS=<n>
// widen a search; RECPACK_MODEL_SKIP=<rule,...> leaves rules unchecked (by default, those of
// the faults let pass for now, below).
#include "formats/midi_song_record.h"
#include "support/model_dice.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace recpack::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "out.rec";
constexpr const char* kLinkNames[] = {"link1.rec", "link2.rec"};
// Files the user wrote are dated well before any run.
constexpr std::int64_t kUserSeconds = 1000000000;
// What Wine gives as the exit code of a program that Ctrl+C ended: STATUS_CONTROL_C_EXIT's
// lowest byte.
constexpr int kCtrlCExit = 0x3A;
// How much of the sparse input a run stopped mid-copy has written before it is stopped. The
// input is large, so that the copy lasts for seconds after that while the test looks (a busy
// machine may keep the test from looking for a while); a named pipe cannot hold the run
// instead, as Wine reads one that is empty for a moment as ended.
constexpr std::uintmax_t kMidCopy = std::uintmax_t{1} << 20;
constexpr std::uintmax_t kBigInput = std::uintmax_t{4} << 30;
// How long a run that was sent Ctrl+C or SIGKILL may take to end before the step fails and
// the run is killed: a guard against a run that would copy all of its input, not a time the
// test waits for.
constexpr auto kEndingGuard = std::chrono::seconds(60);

// A run that failed over a file that could not be deleted (read-only, or mapped by another
// program) moved that file aside to a hidden name of its own, put its emptied file at the path,
// and then could not remove the file aside: it stayed under `.out.rec.recpack-*.tmp` (found by
// this test, seed 14). Fixed: while true, that one leftover (rule aside) is let pass unless
// RECPACK_MODEL_SKIP is set (empty, it checks every rule), and the written tests below show it.
constexpr bool kAFailureLeavesAnUndeletableFileAside = false;

// ---------------------------------------------------------------------------------------------
// What is seen in the folder: the output's names and the hidden names.

struct Seen {
    std::string bytes;  // the first 64 KiB
    std::uintmax_t size = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;  // seconds since 1970
};
using Folder = std::map<std::string, Seen>;

bool hidden(const std::string& name)
{
    return name.starts_with('.');
}

bool watched(const std::string& name)
{
    return name == kName || name == kLinkNames[0] || name == kLinkNames[1] || hidden(name);
}

// How much of a file the test reads to compare it.
constexpr std::size_t kLookedAt = 65536;

// The first kLookedAt bytes of a file, read at most: a run may be copying gigabytes into it
// meanwhile, and a look that read them all would let that run end before the test sees it.
std::string firstBytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(kLookedAt, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

Folder look(const fs::path& dir)
{
    Folder folder;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        if (!watched(name) || ::lstat(entry.path().c_str(), &status) != 0) {
            continue;
        }
        Seen& seen = folder[name];
        seen.size = static_cast<std::uintmax_t>(status.st_size);
        seen.mode = status.st_mode & 07777;
        seen.links = status.st_nlink;
        seen.inode = status.st_ino;
        seen.modified = status.st_mtim.tv_sec;
        if (S_ISREG(status.st_mode) && seen.size <= kLookedAt) {
            seen.bytes = firstBytesOf(entry.path());
        }
    }
    return folder;
}

std::string octal(mode_t mode)
{
    std::ostringstream text;
    text << '0' << std::oct << mode;
    return text.str();
}

std::string shown(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes.substr(0, 24)) {
        text += c >= ' ' && c < 127 ? std::string(1, c) : ".";
    }
    return "\"" + text + (bytes.size() > 24 ? "...\"" : "\"");
}

std::string describe(const Seen* seen)
{
    if (seen == nullptr) {
        return "nothing";
    }
    std::ostringstream text;
    text << seen->size << " bytes " << shown(seen->bytes) << ", mode " << octal(seen->mode) << ", " << seen->links
         << " link(s), inode " << seen->inode << ", modified " << seen->modified;
    return text.str();
}

// ---------------------------------------------------------------------------------------------
// The model: which file each name stands for, and what each file holds.

constexpr std::int64_t kNow = -1;  // dated by the run: at or after the step began

struct File {
    std::string bytes;
    mode_t mode = 0;
    std::int64_t modified = 0;  // seconds, 0 for 1970, or kNow until seen
};

struct Model {
    std::map<std::string, int> names;  // name -> file
    std::map<int, File> files;
    std::set<std::string> leftovers;   // hidden names that SIGKILL left, or that are let pass
    int nextFile = 1;

    [[nodiscard]] bool has(const std::string& name) const { return names.count(name) != 0; }
    [[nodiscard]] const File* at(const std::string& name) const
    {
        const auto it = names.find(name);
        return it == names.end() ? nullptr : &files.at(it->second);
    }
    [[nodiscard]] int linksOf(int file) const
    {
        int count = 0;
        for (const auto& [name, id] : names) {
            count += id == file ? 1 : 0;
        }
        return count;
    }
    // The path gets a new file; the old one stays under its other names.
    void newFileAtPath(std::string bytes, mode_t mode, std::int64_t modified)
    {
        const int id = nextFile++;
        files[id] = File{std::move(bytes), mode, modified};
        names[kName] = id;
        forgetUnnamed();
    }
    void forgetUnnamed()
    {
        for (auto it = files.begin(); it != files.end();) {
            it = linksOf(it->first) == 0 ? files.erase(it) : std::next(it);
        }
    }
};

bool readOnly(const File* file)
{
    return file != nullptr && (file->mode & 0222) == 0;
}

// One outcome a step may have: what the folder then holds, and how the run ended.
struct Outcome {
    Outcome(std::string labelled, Model left) : label(std::move(labelled)), after(std::move(left)) {}
    std::string label;
    Model after;
    int exitCode = 0;
    int signal = 0;
    std::string err;
    bool checkErr = true;
    bool killed = false;  // new hidden names may stay (SIGKILL)
    bool aside = false;   // a new hidden name holding the file found at the path breaks rule aside
};

// ---------------------------------------------------------------------------------------------
// The steps.

enum class Kind {
    good,
    missingInput,
    folderInput,
    noFolder,
    ctrlC,
    ctrlCAfterAnotherRun,
    kill,
    interruptBefore,
    interruptAfter,
    interruptLeft,
    userLinks,
    userChmods,
    userRemoves,
    userWrites
};
enum class Hold { none, shareAll, shareRead, map };

struct Step {
    Kind kind = Kind::good;
    int id = 0;  // the run's, and the other run's id + 1
    Hold hold = Hold::none;
    std::string name;  // the name the user links, or changes the mode of
    mode_t mode = 0;
    std::size_t payload = 0;
};

struct Sequence {
    std::uint64_t seed = 0;
    std::vector<Step> steps;
};

std::string runName(int id)
{
    return "R" + std::to_string(id);
}

// The input of run id: a MIDI file whose size differs from run to run.
std::string inputOf(int id)
{
    std::string bytes = "MThd";
    for (int i = 0; i < 3 + (id * 5) % 17; ++i) {
        bytes.push_back(static_cast<char>('a' + (i + id) % 26));
    }
    return bytes;
}

std::string recordOf(int id)
{
    return buildMidiSongPrefix(runName(id)) + inputOf(id);
}

std::string describe(const Step& step)
{
    static const char* holds[] = {"", ", while another program holds out.rec open sharing reading and writing",
                                  ", while another program holds out.rec open sharing only reading",
                                  ", while another program holds out.rec open with a view of it mapped"};
    const std::string run = "run " + runName(step.id);
    const std::string hold = holds[static_cast<int>(step.hold)];
    switch (step.kind) {
    case Kind::good: return run + ", a good run" + hold;
    case Kind::missingInput: return run + " with a missing input" + hold;
    case Kind::folderInput: return run + " with a folder as its input" + hold;
    case Kind::noFolder: return run + " to nofolder/out.rec, whose folder is missing";
    case Kind::ctrlC: return run + " stopped by Ctrl+C mid-copy";
    case Kind::ctrlCAfterAnotherRun:
        return run + " stopped by Ctrl+C mid-copy, after " + runName(step.id + 1) + " put its record at the path";
    case Kind::kill: return run + " ended by SIGKILL mid-copy";
    case Kind::interruptBefore: return "interrupt_open out.rec before (Ctrl+C just before its first file)";
    case Kind::interruptAfter: return "interrupt_open out.rec after (Ctrl+C just after its first file)";
    case Kind::interruptLeft: return "interrupt_open out.rec left (Ctrl+C once the output was left alone)";
    case Kind::userLinks: return "the user: ln out.rec " + step.name;
    case Kind::userChmods: return "the user: chmod " + octal(step.mode) + " " + step.name;
    case Kind::userRemoves: return "the user: rm out.rec";
    case Kind::userWrites: return "the user writes out.rec (" + std::to_string(step.payload) + " bytes, dated 2001)";
    }
    return "?";
}

std::string describe(const Sequence& sequence, std::size_t upTo)
{
    std::ostringstream text;
    if (sequence.seed != 0) {
        text << "replay (RECPACK_MODEL_SEED=" << sequence.seed << "):\n";
    }
    for (std::size_t i = 0; i < sequence.steps.size() && i <= upTo; ++i) {
        text << "  " << i + 1 << ". " << describe(sequence.steps[i]) << (i == upTo ? "   <- here" : "") << "\n";
    }
    return text.str();
}

// The steps, chosen knowing whether out.rec stands there (every step but SIGKILL, a missing
// output folder, the user's removal, links and modes, and a Ctrl+C once the output was left
// alone leaves a file there) and which other names it has.
Sequence randomSequence(std::uint64_t seed, std::size_t length)
{
    Sequence sequence;
    sequence.seed = seed;
    Dice dice(seed);
    bool exists = false;
    std::set<std::string> links;
    int nextId = 1;
    auto add = [&](const Step& step) {
        if (step.kind != Kind::kill && step.kind != Kind::noFolder && step.kind != Kind::interruptLeft &&
            step.kind != Kind::userLinks && step.kind != Kind::userChmods) {
            exists = step.kind != Kind::userRemoves;
        }
        if (step.kind == Kind::userLinks) {
            links.insert(step.name);
        }
        sequence.steps.push_back(step);
    };
    if (dice.chance(60)) {
        add(Step{Kind::userWrites, 0, Hold::none, kName, 0, static_cast<std::size_t>(dice.below(40))});
    }
    while (sequence.steps.size() < length) {
        static const Kind kinds[] = {Kind::good,       Kind::missingInput,  Kind::folderInput,     Kind::noFolder,
                                     Kind::ctrlC,      Kind::ctrlCAfterAnotherRun, Kind::kill, Kind::interruptBefore,
                                     Kind::interruptAfter, Kind::interruptLeft, Kind::userLinks, Kind::userChmods,
                                     Kind::userRemoves, Kind::userWrites};
        Step step;
        step.kind = kinds[dice.weighted({18, 8, 4, 3, 8, 5, 4, 3, 3, 3, 9, 10, 4, 4})];
        step.id = nextId;
        nextId += 2;
        const bool run = step.kind == Kind::good || step.kind == Kind::missingInput || step.kind == Kind::folderInput;
        // A run while the output is held waits for it 3 seconds: held seldom.
        if (run && exists && dice.chance(6)) {
            step.hold = static_cast<Hold>(1 + dice.below(3));
        }
        if (step.kind == Kind::userLinks) {
            const std::string name = kLinkNames[dice.below(2)];
            if (!exists || links.count(name) != 0) {
                continue;
            }
            step.name = name;
        }
        if (step.kind == Kind::userChmods) {
            std::vector<std::string> names(links.begin(), links.end());
            if (exists) {
                names.emplace_back(kName);
            }
            if (names.empty()) {
                continue;
            }
            step.name = names[static_cast<std::size_t>(dice.below(static_cast<int>(names.size())))];
            static const mode_t modes[] = {0444, 0400, 0600, 0640, 0644, 0664};
            step.mode = modes[dice.below(6)];
        }
        if (step.kind == Kind::userRemoves && !exists) {
            continue;
        }
        if (step.kind == Kind::userWrites) {
            step.payload = static_cast<std::size_t>(dice.below(40));
        }
        add(step);
    }
    return sequence;
}

// ---------------------------------------------------------------------------------------------
// Playing a sequence.

std::string userBytes(std::size_t payload)
{
    std::string bytes;
    for (std::size_t i = 0; i < payload; ++i) {
        bytes.push_back(static_cast<char>('A' + i % 26));
    }
    return bytes;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

struct Player {
    Player(const ScratchDir& folder, const ScratchDir& errorFolder, Sequence played)
        : dir(folder), errors(errorFolder), sequence(std::move(played))
    {
    }
    const ScratchDir& dir;
    const ScratchDir& errors;  // standard error of the runs that are started, outside the folder
    Sequence sequence;
    bool verbose = false;
    std::set<std::string> skipped;
    Model model;
    mode_t newMode = newFileMode();
    std::vector<std::pair<std::string, std::string>> violations;
    std::size_t failedStep = 0;

    void play()
    {
        dir.write("big.mid", "");
        fs::resize_file(dir / "big.mid", kBigInput);
        fs::create_directory(dir / "folder.mid");
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            if (verbose) {
                std::cout << "step " << i + 1 << ": " << describe(step) << std::endl;
            }
            const std::int64_t began = static_cast<std::int64_t>(std::time(nullptr));
            const auto started = std::chrono::steady_clock::now();
            std::vector<Outcome> outcomes = expected(step);
            RunResult result = act(step);
            if (verbose) {
                std::cout << "  took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  started)
                                 .count()
                          << " ms" << std::endl;
            }
            check(outcomes, result, began);
            if (!violations.empty()) {
                failedStep = i;
                return;
            }
        }
    }

    std::vector<std::string> packArguments(const Step& step, const std::string& input,
                                           const std::string& output = kName) const
    {
        return {"-type", "midi", "-name", runName(step.id), "-midFile", input, "-o", output};
    }

    // How the output is held: an empty file cannot be mapped, and is not held then.
    [[nodiscard]] Hold holdOf(const Step& step) const
    {
        const File* found = model.at(kName);
        return step.hold == Hold::map && found != nullptr && found->bytes.empty() ? Hold::none : step.hold;
    }

    // What a step may leave, the likeliest first.
    std::vector<Outcome> expected(const Step& step) const
    {
        const Hold held = holdOf(step);
        const Outcome unchanged{"unchanged", model};
        const File* found = model.at(kName);
        const std::string locked = "File \"out.rec\" is locked by another program.\n";
        const std::string undated =
            "File \"out.rec\" could not be left empty and dated 1970-01-01: remove it before the next build.\n";
        auto recordAtPath = [&](int id) {
            Outcome outcome{"the whole record", model};
            outcome.after.newFileAtPath(recordOf(id), newMode, kNow);
            return outcome;
        };
        auto emptyAtPath = [&](const std::string& label) {
            Outcome outcome{label, model};
            outcome.after.newFileAtPath("", newMode, 0);
            outcome.aside = readOnly(found);
            return outcome;
        };
        auto ending = [](Outcome outcome, int exitCode, const std::string& err) {
            outcome.exitCode = exitCode;
            outcome.err = err;
            return outcome;
        };
        switch (step.kind) {
        case Kind::good:
            if (held != Hold::none) {
                return {ending(unchanged, 1, locked)};
            }
            if (readOnly(found)) {
                // Windows refuses to replace a read-only file; Wine replaces it.
                return {ending(recordAtPath(step.id), 0, ""), ending(unchanged, 1, locked)};
            }
            return {ending(recordAtPath(step.id), 0, "")};
        case Kind::missingInput:
        case Kind::folderInput: {
            const std::string err = std::string("Could not open file \"") +
                                    (step.kind == Kind::missingInput ? "missing.mid" : "folder.mid") +
                                    "\" for input.\n";
            Outcome empty = ending(emptyAtPath("an empty file dated 1970"), 1, err);
            if (held != Hold::none) {
                // A file held open stays; one mapped, which may be renamed but not removed, is
                // put back as it was, and the run says that its date does not hold.
                if (held == Hold::map) {
                    return {ending(unchanged, 1, err + undated)};
                }
                return {ending(unchanged, 1, err)};
            }
            // A read-only file found is deleted as any other.
            return {empty};
        }
        case Kind::noFolder:
            return {ending(unchanged, 1, "Could not open file \"nofolder/out.rec\" for output.\n")};
        case Kind::ctrlC:
        case Kind::interruptBefore:
        case Kind::interruptAfter: {
            Outcome outcome = ending(emptyAtPath("an empty file dated 1970"), kCtrlCExit, "");
            outcome.checkErr = step.kind == Kind::ctrlC;
            return {outcome};
        }
        case Kind::ctrlCAfterAnotherRun: {
            Outcome theirs = ending(recordAtPath(step.id + 1), kCtrlCExit, "");
            theirs.label = "the other run's record";
            return {theirs};
        }
        case Kind::kill: {
            Outcome outcome = unchanged;
            outcome.signal = SIGKILL;
            outcome.exitCode = -1;
            outcome.checkErr = false;
            outcome.killed = true;
            return {outcome};
        }
        case Kind::interruptLeft: {
            Outcome outcome = ending(unchanged, kCtrlCExit, "");
            outcome.checkErr = false;
            return {outcome};
        }
        case Kind::userLinks: {
            Outcome outcome = unchanged;
            outcome.after.names[step.name] = outcome.after.names.at(kName);
            return {outcome};
        }
        case Kind::userChmods: {
            Outcome outcome = unchanged;
            outcome.after.files.at(outcome.after.names.at(step.name)).mode = step.mode;
            return {outcome};
        }
        case Kind::userRemoves: {
            Outcome outcome = unchanged;
            outcome.after.names.erase(kName);
            outcome.after.forgetUnnamed();
            return {outcome};
        }
        case Kind::userWrites: {
            Outcome outcome = unchanged;
            outcome.after.newFileAtPath(userBytes(step.payload), newMode, kUserSeconds);
            return {outcome};
        }
        }
        return {};
    }

    // The run's own hidden file, once it holds more than kMidCopy bytes; empty where the run
    // ended first.
    bool waitUntilMidCopy(int process) const
    {
        while (!hasEnded(process)) {
            for (const auto& [name, seen] : look(dir.path())) {
                if (hidden(name) && model.leftovers.count(name) == 0 && seen.size > kMidCopy) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits for a run that was sent a signal.
    RunResult endOf(int process)
    {
        const auto deadline = std::chrono::steady_clock::now() + kEndingGuard;
        while (!hasEnded(process) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!hasEnded(process)) {
            violations.emplace_back("ending", "the run did not end on its signal");
            ::kill(process, SIGKILL);
        }
        return finish(process);
    }

    RunResult act(const Step& step)
    {
        RunResult result;
        RunOptions captured;
        captured.stderrPath = (errors / "err.txt").string();
        switch (step.kind) {
        case Kind::good:
        case Kind::missingInput:
        case Kind::folderInput: {
            const std::string input = step.kind == Kind::good           ? "in.mid"
                                      : step.kind == Kind::missingInput ? "missing.mid"
                                                                        : "folder.mid";
            dir.write("in.mid", inputOf(step.id));
            int holder = -1;
            if (holdOf(step) != Hold::none) {
                holder = hold(step.hold);
                if (!dir.exists("held")) {
                    violations.emplace_back("holder", "hold_file could not hold out.rec");
                }
            }
            result = run(packArguments(step, input), dir.path());
            if (holder >= 0) {
                fs::remove(dir / "held");
                finish(holder);
            }
            fs::remove(dir / "in.mid");
            return result;
        }
        case Kind::noFolder:
            dir.write("in.mid", inputOf(step.id));
            result = run(packArguments(step, "in.mid", "nofolder/out.rec"), dir.path());
            fs::remove(dir / "in.mid");
            return result;
        case Kind::ctrlC:
        case Kind::ctrlCAfterAnotherRun:
        case Kind::kill: {
            const int process = start(packArguments(step, "big.mid"), dir.path(), captured);
            if (!waitUntilMidCopy(process)) {
                const RunResult ended = finish(process);
                violations.emplace_back("ending", "the run ended before it had written " + std::to_string(kMidCopy) +
                                                      " bytes, with exit code " + std::to_string(ended.exitCode) +
                                                      " (signal " + std::to_string(ended.signal) + "): " +
                                                      errors.read("err.txt"));
                return {};
            }
            const bool paused = step.kind == Kind::ctrlCAfterAnotherRun;
            // Stopped mid-copy while the other run is played, which Wine takes seconds to start
            // on a busy machine: else the run could finish its copy first.
            if (paused && !stopAndWaitUntilStill(process)) {
                const RunResult ended = finish(process);
                violations.emplace_back("ending", "the run ended before it could be stopped mid-copy, with exit code " +
                                                      std::to_string(ended.exitCode) + " (signal " +
                                                      std::to_string(ended.signal) + "): " + errors.read("err.txt"));
                return {};
            }
            if (paused) {
                Step other = step;
                other.kind = Kind::good;
                other.id = step.id + 1;
                dir.write("in.mid", inputOf(other.id));
                const RunResult theirs = run(packArguments(other, "in.mid"), dir.path());
                fs::remove(dir / "in.mid");
                if (theirs.exitCode != 0 || !theirs.err.empty()) {
                    violations.emplace_back("ending", "the other run " + runName(other.id) + " gave exit code " +
                                                          std::to_string(theirs.exitCode) + ", " + theirs.err);
                }
            }
            ::kill(process, step.kind == Kind::kill ? SIGKILL : SIGINT);
            if (paused) {
                // Sent while it stands still, the Ctrl+C comes as it goes on.
                ::kill(process, SIGCONT);
            }
            result = endOf(process);
            result.err = errors.read("err.txt");
            return result;
        }
        case Kind::interruptBefore:
        case Kind::interruptAfter:
        case Kind::interruptLeft: {
            RunOptions interrupter;
#ifdef RECPACK_WINDOWS_OPEN_INTERRUPTER
            interrupter.executable = RECPACK_WINDOWS_OPEN_INTERRUPTER;
#endif
            const char* when = step.kind == Kind::interruptBefore  ? "before"
                               : step.kind == Kind::interruptAfter ? "after"
                                                                   : "left";
            return run({kName, when}, dir.path(), interrupter);
        }
        case Kind::userLinks:
            fs::create_hard_link(dir / kName, dir / step.name);
            return {0, 0, {}, 0, {}};
        case Kind::userChmods:
            fs::permissions(dir / step.name, static_cast<fs::perms>(step.mode), fs::perm_options::replace);
            return {0, 0, {}, 0, {}};
        case Kind::userRemoves:
            fs::remove(dir / kName);
            return {0, 0, {}, 0, {}};
        case Kind::userWrites: {
            fs::remove(dir / kName);
            dir.write(kName, userBytes(step.payload));
            dir.setModifiedTime(kName, kUserSeconds);
            return {0, 0, {}, 0, {}};
        }
        }
        return result;
    }

    // Starts hold_file.exe on out.rec and waits until it holds it; its process.
    int hold(Hold how) const
    {
        RunOptions holder;
#ifdef RECPACK_WINDOWS_FILE_HOLDER
        holder.executable = RECPACK_WINDOWS_FILE_HOLDER;
#endif
        std::vector<std::string> arguments{kName, "held", "3600"};
        if (how == Hold::shareRead) {
            arguments.emplace_back("read");
        } else if (how == Hold::map) {
            arguments.emplace_back("map");
        }
        const int process = start(arguments, dir.path(), holder);
        while (!dir.exists("held") && !hasEnded(process)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return process;
    }

    // The rules broken if outcome is what the step should have left.
    std::vector<std::pair<std::string, std::string>> compare(const Outcome& outcome, const Folder& folder,
                                                              const RunResult& result, std::int64_t began) const
    {
        std::vector<std::pair<std::string, std::string>> broken;
        auto breaks = [&](const std::string& rule, const std::string& text) {
            if (skipped.count(rule) == 0) {
                broken.emplace_back(rule, text);
            }
        };
        const Model& after = outcome.after;
        if (result.exitCode != outcome.exitCode || result.signal != outcome.signal ||
            (outcome.checkErr && result.err != outcome.err)) {
            breaks("ending", "exit code " + std::to_string(result.exitCode) + ", signal " +
                                 std::to_string(result.signal) + ", standard error \"" + result.err +
                                 "\"; expected exit code " + std::to_string(outcome.exitCode) + ", signal " +
                                 std::to_string(outcome.signal) +
                                 (outcome.checkErr ? ", standard error \"" + outcome.err + "\"" : ""));
        }
        std::map<int, ino_t> inodes;
        for (const std::string& name : {std::string(kName), std::string(kLinkNames[0]), std::string(kLinkNames[1])}) {
            const auto seenAt = folder.find(name);
            const Seen* seen = seenAt == folder.end() ? nullptr : &seenAt->second;
            const File* file = after.at(name);
            const std::string rule = name == kName ? "path" : "others";
            if (file == nullptr || seen == nullptr) {
                if (file != nullptr || seen != nullptr) {
                    breaks(rule, name + " holds " + describe(seen) + "; expected " +
                                     (file == nullptr ? "nothing" : shown(file->bytes)));
                }
                continue;
            }
            const int id = after.names.at(name);
            std::string wrong;
            if (seen->size != file->bytes.size() || seen->bytes != file->bytes) {
                wrong += " bytes " + shown(file->bytes) + ";";
            }
            if (seen->mode != file->mode) {
                breaks("mode", name + " has mode " + octal(seen->mode) + "; expected " + octal(file->mode));
            }
            if (file->modified == kNow ? seen->modified < began - 1 : seen->modified != file->modified) {
                wrong += file->modified == kNow ? " dated now;" : " dated " + std::to_string(file->modified) + ";";
            }
            if (seen->links != static_cast<nlink_t>(after.linksOf(id))) {
                breaks("links", name + " has " + std::to_string(seen->links) + " link(s); expected " +
                                    std::to_string(after.linksOf(id)));
            }
            if (!wrong.empty()) {
                breaks(rule, std::string(name).append(" holds ").append(describe(seen)).append("; expected").append(wrong));
            }
            const auto known = inodes.find(id);
            if (known != inodes.end() && known->second != seen->inode) {
                breaks("newFile", name + " is not the file its other name is");
            }
            for (const auto& [other, inode] : inodes) {
                if (other != id && inode == seen->inode) {
                    breaks("newFile", name + " is still the file that another name keeps");
                }
            }
            inodes[id] = seen->inode;
        }
        for (const auto& [name, seen] : folder) {
            if (!hidden(name) || after.leftovers.count(name) != 0 || outcome.killed) {
                continue;
            }
            const File* found = model.at(kName);
            if (outcome.aside && found != nullptr && seen.bytes == found->bytes) {
                breaks("aside", "the file found at the path stays aside: " + name + ", " + describe(&seen));
                continue;
            }
            breaks("names", "a hidden name stays: " + name + ", " + describe(&seen));
        }
        return broken;
    }

    void check(std::vector<Outcome>& outcomes, const RunResult& result, std::int64_t began)
    {
        if (!violations.empty()) {
            return;
        }
        const Folder folder = look(dir.path());
        std::vector<std::pair<std::string, std::string>> first;  // those of the closest outcome
        for (Outcome& outcome : outcomes) {
            auto broken = compare(outcome, folder, result, began);
            if (broken.empty()) {
                // Taken as the step's outcome: the dates it set and the names let pass.
                for (auto& [name, id] : outcome.after.names) {
                    File& file = outcome.after.files.at(id);
                    if (file.modified == kNow) {
                        file.modified = folder.at(name).modified;
                    }
                }
                for (const auto& [name, seen] : folder) {
                    if (hidden(name)) {
                        outcome.after.leftovers.insert(name);
                    }
                }
                model = outcome.after;
                if (verbose) {
                    std::cout << "  left " << outcome.label << "\n";
                }
                return;
            }
            if (first.empty() || broken.size() < first.size()) {
                first = std::move(broken);
            }
        }
        violations = first;
        if (outcomes.size() > 1) {
            std::string labels;
            for (const Outcome& outcome : outcomes) {
                labels += (labels.empty() ? "" : ", ") + outcome.label;
            }
            violations.emplace_back("outcome", "none of the allowed outcomes: " + labels);
        }
    }
};

// RECPACK_MODEL_SKIP, or where it is not set, the rules of the faults let pass for now.
std::set<std::string> skippedRules()
{
    std::set<std::string> rules;
    const char* value = std::getenv("RECPACK_MODEL_SKIP");
    if (value == nullptr && kAFailureLeavesAnUndeletableFileAside) {
        rules.insert("aside");
    }
    std::stringstream list(value != nullptr ? value : "");
    std::string rule;
    while (std::getline(list, rule, ',')) {
        rules.insert(rule);
    }
    return rules;
}

// Plays count sequences from RECPACK_MODEL_FIRST_SEED (1), or only RECPACK_MODEL_SEED, each in
// an emptied folder, and fails with the first few replays and the seeds that broke a rule.
void playSeeds(std::uint64_t defaultCount, std::size_t defaultLength)
{
    const std::uint64_t only = environmentNumber("RECPACK_MODEL_SEED", 0);
    const std::uint64_t first = only != 0 ? only : environmentNumber("RECPACK_MODEL_FIRST_SEED", 1);
    const std::uint64_t count = only != 0 ? 1 : environmentNumber("RECPACK_MODEL_SEQUENCES", defaultCount);
    const std::size_t length = environmentNumber("RECPACK_MODEL_STEPS", defaultLength);
    const ScratchDir dir;
    const ScratchDir errors;
    int failed = 0;
    std::string seeds;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(entry.path());
        }
        Player player{dir, errors, randomSequence(seed, length)};
        player.verbose = only != 0;
        player.skipped = skippedRules();
        player.play();
        if (player.violations.empty()) {
            continue;
        }
        std::string rules;
        std::string text;
        for (const auto& [rule, violation] : player.violations) {
            rules += " " + rule;
            text.append("  [").append(rule).append("] ").append(violation).append("\n");
        }
        seeds += "  seed " + std::to_string(seed) + ":" + rules + "\n";
        if (++failed <= 3 || only != 0) {
            ADD_FAILURE() << "seed " << seed << " leaves what the Windows programs do not promise:\n"
                          << text << describe(player.sequence, player.failedStep);
        }
    }
    EXPECT_EQ(failed, 0) << "of " << count << " sequences from seed " << first << ":\n" << seeds;
}

// Random sequences of recpack.exe and the user's changes under Wine: every step leaves only
// what the model allows.
TEST(OutputModelWine, RandomSequencesLeaveOnlyWhatWindowsPromises)
{
    if (!programsRunUnderWine()) {
        GTEST_SKIP() << "the Windows programs under Wine only";
    }
    playSeeds(20, 6);
}

// Sequences written out, each showing one fault that the random sequences found.
struct Written {
    const char* name;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const Written& written)
{
    return out << written.name;
}

class OutputModelWineWritten : public ::testing::TestWithParam<Written> {};

// A run that fails over a file that cannot be deleted left that file under a hidden name (see
// kAFailureLeavesAnUndeletableFileAside); one that cleared a read-only attribute to delete it
// took that attribute from the file's other names.
TEST_P(OutputModelWineWritten, LeavesOnlyWhatWindowsPromises)
{
    if (!programsRunUnderWine()) {
        GTEST_SKIP() << "the Windows programs under Wine only";
    }
    const ScratchDir dir;
    const ScratchDir errors;
    Sequence sequence{0, GetParam().steps};
    Player player{dir, errors, sequence};
    player.skipped.clear();
    player.play();
    std::string text;
    for (const auto& [rule, violation] : player.violations) {
        text.append("  [").append(rule).append("] ").append(violation).append("\n");
    }
    EXPECT_TRUE(player.violations.empty()) << text << describe(player.sequence, player.failedStep);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputModelWineWritten,
    ::testing::Values(Written{"AFailureOverAReadOnlyOutput",
                              {Step{Kind::userWrites, 0, Hold::none, kName, 0, 5},
                               Step{Kind::userChmods, 0, Hold::none, kName, 0444, 0},
                               Step{Kind::missingInput, 1, Hold::none, "", 0, 0}}},
                      Written{"AFailureOverAReadOnlyOutputWithASecondName",
                              {Step{Kind::userWrites, 0, Hold::none, kName, 0, 5},
                               Step{Kind::userLinks, 0, Hold::none, kLinkNames[0], 0, 0},
                               Step{Kind::userChmods, 0, Hold::none, kName, 0444, 0},
                               Step{Kind::missingInput, 1, Hold::none, "", 0, 0}}},
                      Written{"AFailureWhileAnotherProgramMapsTheOutput",
                              {Step{Kind::userWrites, 0, Hold::none, kName, 0, 5},
                               Step{Kind::missingInput, 1, Hold::map, "", 0, 0}}},
                      Written{"CtrlCOverAReadOnlyOutput",
                              {Step{Kind::userWrites, 0, Hold::none, kName, 0, 5},
                               Step{Kind::userChmods, 0, Hold::none, kName, 0444, 0},
                               Step{Kind::ctrlC, 1, Hold::none, "", 0, 0}}}),
    [](const ::testing::TestParamInfo<Written>& written) { return std::string(written.param.name); });

}  // namespace
}  // namespace recpack::test

// What an unfinished run leaves of its output, as system/output_ending.h decides it for every
// system, carried out in one place for every route and phase and safe in a signal handler: the
// destructor of the output and the handlers of the ending signals call the same function on
// the same state. Used by the POSIX output file only.
#pragma once

#include "system/native_file.h"
#include "system/output_stage.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace recpack {

// A file's record as it stood when it was looked at: its device and inode, and what any write
// alters. An inode that another run wrote into, or that was freed and used again, no longer
// matches. A new name, mode or owner alone (the change time) makes no other run's record of
// it: the user's `ln` or `chmod` while a run waits for its input leaves the file this run's to
// empty when the run fails. Whether it still stands at the path is looked at there.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNanoseconds = 0;  // since 1970
    std::uint64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& status);
FileIdentity identityOf(const FileStatus& status);

// Everything the cleanup needs, in plain values: the handlers read a copy of it.
struct OutputState {
    OutputStage stage = OutputStage::stream;
    int fd = -1;       // the file written (not begun: the file found at the path)
    int foundFd = -1;  // the file found at the path, held while a new file is written beside it
    int folder = -1;   // the output's folder, or -1 where it could not be pinned
    // The file found at the path is still this run's to replace with the emptied output: this
    // run has held its lock since it opened it (shared until its first byte, exclusive after),
    // and it is unchanged. No other run can have taken it to write it meanwhile, even where
    // size and time could not tell (a file system whose times have whole seconds).
    bool foundOurs = false;
    FileIdentity found;         // the file found at the path, as opened
    // The mode of the file this run made beside the path, once it is at the path (a record or
    // an emptied file alike): that of the file found there, or a new file's under the umask;
    // never the private mode it has while written.
    mode_t finalMode = 0;
    std::string name;           // the output's name in its folder
    std::string temporaryName;  // this run's own name in the folder, once it has one
    std::string spareName;      // a name for the empty file that replaces one with other names
    std::string undatedLine;    // the second line when the output cannot be left empty and dated
};

// Leaves an unfinished output as a failed run does: an empty file dated 1970 at the path,
// where the path is free or still holds the file found there at the start, unchanged; a file
// of another run's (one that changed, or that this run could not lock) stays as it is. A
// file at the path that should be left empty and dated but is not is named on standard error.
void leaveUnfinished(const OutputState& output);

// Arms the guard, or brings it up to date, with the ending signals held back while it changes.
// Signals that the parent set to be ignored stay ignored.
void guardOutput(const OutputState& output);
// Lifts the guard and puts back the process's own signal handlers, unless they are kept.
void unguardOutput();
// From now on, lifting the guard leaves its handlers set, disarmed: for a process whose
// handlers are the defaults and that ends with its run.
void keepGuardHandlers();
// Whether the guard's handlers are kept: the process ends with its run.
bool outputEndsWithProcess();

// Holds the ending signals back for a step that must not be cut in two, such as a rename and
// the state that records it; a signal that came meanwhile takes effect when this ends. The
// guard's handlers are set from the first step on.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// How leaving a file empty and dated went.
enum class Emptied { andDated, notDated, no };

// Leaves the open file empty with both its times at 1970-01-01 00:00:00 UTC, and checks the
// modification time afterwards: a file system may refuse the date or ignore it.
Emptied emptyAndDate(int fd);

}  // namespace recpack

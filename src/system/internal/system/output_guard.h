// What a signal does to the run's unfinished output, and what a failure does to it: the same
// steps, safe in a signal handler. The guard mirrors the output file's stage; used by the
// POSIX output file only.
#pragma once

#include "system/output_file.h"

#include <string>

namespace recpack {

// What the handlers must know of the output: the descriptor it is written through, where it
// stands, its two names and the file that stood at its path when it was opened.
struct GuardedOutput {
    int fd = -1;
    OutputFile::Stage stage = OutputFile::Stage::leftAlone;
    std::string temporaryPath;
    std::string realPath;
    FileStatus found;  // of kind other when no file stood at the path
};

// Arms the guard, or brings it up to date, with the ending signals held back while it changes.
// Signals that the parent set to be ignored stay ignored.
void guardOutput(const GuardedOutput& output);
// Lifts the guard and puts back the process's own signal handlers, unless they are kept.
void unguardOutput();
// From now on, lifting the guard leaves its handlers set, disarmed: for a process whose
// handlers are the defaults and that ends with its run.
void keepGuardHandlers();

// Holds the ending signals back for a step that must not be cut in two, such as a rename and
// the stage that records it; a signal that came meanwhile is delivered when this ends.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Leaves an unfinished output as a failed run does: empty and dated 1970 through its own
// descriptor; a file under this run's temporary name is then put at the path where the path
// is free or still holds the file found there at the start, and otherwise removed, so that
// another run's record is never replaced by an empty file.
void leaveUnfinished(int fd, OutputFile::Stage stage, const char* temporaryPath, const char* realPath,
                     const FileStatus& found);

// The call that closes a written output before it is put in place; tests replace it, to make
// the close fail as some file systems' do. Returns the call it replaced.
using CloseCall = int (*)(int);
CloseCall replaceOutputClose(CloseCall call);

// Leaves the open file empty, its modification time at 1970-01-01 00:00:00 UTC.
void emptyAndDate(int fd);

}  // namespace recpack

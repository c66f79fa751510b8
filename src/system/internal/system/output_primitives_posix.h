// The POSIX primitives with which the shared cleanup (system/output_ending.h) carries out what
// an unfinished run leaves: each safe in a signal handler, working only on the state's plain
// values through the table of calls.
#pragma once

#include "system/output_ending.h"
#include "system/output_guard.h"

#include <sys/stat.h>

namespace recpack {

using SystemOutput = OutputState;

// One cleanup under way: the output, and the file found as it was looked at.
struct UnfinishedOutput {
    const OutputState& output;
    struct stat found {};
};

// The facts the decision needs: for a run that has not begun, whether the file found is
// still this run's (held since its open, unchanged, still at the path) and its names.
EndingFacts lookAt(UnfinishedOutput& unfinished);
// Empties and dates the file written (or found) where it stands.
void cutWhereItStands(UnfinishedOutput& unfinished);
// Takes the file found, with one name, to this run's own name, empties and dates it there and
// puts it back where that replaces nothing.
Aside cutAside(UnfinishedOutput& unfinished);
// An empty file of the mode and owner of the file found takes its place at the path.
void emptyFileInstead(UnfinishedOutput& unfinished);
// This run's own file, emptied, dated and given its final mode, goes to the path.
void putOwnFile(UnfinishedOutput& unfinished, bool replaceFound);
// This run's own file goes.
void dropOwnFile(UnfinishedOutput& unfinished);

}  // namespace recpack

// The output's course, decided once for every system: the route a run takes (its stage at the
// open, and when it begins writing), and what an unfinished run leaves at the path. Each is a
// pure function of the stage and of facts that the system reports about the files. The
// cleanup itself, leaveUnfinished, is written once too (output_ending.cpp): it asks the
// system's primitives for the facts, takes the step decided with them (cut, date, rename
// without replacing, link, remove), and where a step learns something new (the folder refuses
// the name the file found needed, or a name was made for it meanwhile) decides again. The
// destructor, the signal or console handler and every failure call it.
#pragma once

#include "system/output_stage.h"

namespace recpack {

// What the system knows about the files when it asks.
struct EndingFacts {
    // The system empties a file written where it stands when the run does not finish. POSIX
    // does; on Windows such a file is only one the caller opened, which is left as it is.
    bool cutsInPlace = true;
    // Not begun: the file found at the path is still this run's, held since its open,
    // unchanged, and still at the path; a file of another run's is never touched.
    bool foundStillOurs = false;
    // Written beside: the file found at the path is this run's to replace with the emptied
    // file, where it still stands as it was (the system looks at that as it replaces it).
    bool foundOurs = false;
    // The output's folder is held, so that names can be made and changed in it.
    bool folderHeld = false;
    // The file found at the path has other names, which keep it.
    bool otherNames = false;
    // Reported by cutAside: the folder refuses the file found the name it takes it to.
    bool folderRefuses = false;
    // Reported by cutAside: a name was made for the file found before it was taken aside.
    bool nameMadeMeanwhile = false;
    // Reported by a finished run's move to the path: another program holds the path, which
    // cannot take the record.
    bool pathHeld = false;
};

enum class EndingStep {
    leave,             // the path stays as it is
    cutWhereItStands,  // the file written (or found) is emptied and dated 1970 where it stands
    cutAside,          // the file found is taken from the path to this run's own name, emptied,
                       // dated and put back where that replaces nothing
    emptyFileInstead,  // an empty file dated 1970, of the mode and owner of the file found,
                       // takes its place at the path; the file's other names keep it
    putOwnFile,        // this run's own file, emptied, dated and given its final mode, goes to
                       // the path where that replaces nothing (or only the file found, below)
    dropOwnFile,       // this run's own file goes, and the path stays as it is
};

struct Ending {
    EndingStep step = EndingStep::leave;
    // putOwnFile: the file found at the path, as it was, may be replaced.
    bool replaceFound = false;
    bool operator==(const Ending&) const = default;
};

// The step an unfinished run takes now.
Ending endingOf(OutputStage stage, const EndingFacts& facts);

// What taking the file found aside, to cut it, learned.
enum class Aside { done, folderRefuses, nameMadeMeanwhile };

// The primitives with which the shared cleanup carries its steps out, each system's own
// (system/output_primitives_posix.h, system/output_primitives_win32.h), on one cleanup under
// way: the system's output state and what it looked at. Each is safe where the cleanup runs (a
// signal or console handler). Steps that a system never takes leave the path as it is there.
struct UnfinishedOutput;
// The facts the decision needs: for a run that has not begun, whether the file found is still
// this run's (held since its open, unchanged, still at the path) and its names.
EndingFacts lookAt(UnfinishedOutput& unfinished);
// Empties and dates the file written (or found) where it stands.
void cutWhereItStands(const UnfinishedOutput& unfinished);
// Takes the file found, with one name, to this run's own name, empties and dates it there and
// puts it back where that replaces nothing.
Aside cutAside(const UnfinishedOutput& unfinished);
// An empty file of the mode and owner of the file found takes its place at the path.
void emptyFileInstead(const UnfinishedOutput& unfinished);
// This run's own file, emptied, dated and given its final mode, goes to the path.
void putOwnFile(const UnfinishedOutput& unfinished, bool replaceFound);
// This run's own file goes.
void dropOwnFile(const UnfinishedOutput& unfinished);

// What a system knows when it opens an output.
struct OpenFacts {
    bool regular = false;  // a regular file stands at the path, or none
    bool exists = false;   // a file stands at the path
    // The caller opened the file, to be written where it stands.
    bool callerOpened = false;
    // The system can write the file found in its own inode, renamed away (POSIX); where it
    // cannot (Windows), every output is written as a new file beside the path.
    bool keepsInode = true;
};

// The stage an output starts in.
OutputStage stageAtOpen(const OpenFacts& facts);

// What a system knows when a run that has not begun takes its output for the first byte.
struct BeginFacts {
    // The file found is this run's: held since its open, and unchanged.
    bool foundOurs = false;
    bool oneName = false;
    // No other run is between the open of a file in the folder and that file's lock, so none
    // can be about to write the file found: the folder's lock is held, or cannot be had at all.
    bool folderQuiet = true;
    // The folder takes no new name: nothing can be written beside the path.
    bool folderRefuses = false;
};

// The stage a run that has not begun writes its record in: the file found renamed away, a new
// file beside the path, or the file found where it stands, under a lock.
OutputStage stageAtBegin(const BeginFacts& facts);

}  // namespace recpack

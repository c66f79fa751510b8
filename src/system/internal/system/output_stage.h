// Where an output stands, in one vocabulary for every system: exactly the states there are.
// POSIX goes through all of them; Windows writes every regular output as a new file beside
// the path (newBeside) and has no in-place route.
#pragma once

namespace recpack {

enum class OutputStage {
    stream,       // not a regular file: a pipe, a terminal, a device, written as it is
    notBegun,     // the file found at the path, opened and held, not changed yet
    renamedAway,  // the file found at the path, moved to this run's own name and written there
    newBeside,    // a new file under this run's own name, beside whatever stands at the path
    inPlace,      // the file found at the path, written where it stands under a lock
    done,         // finished, or never to be touched: the user's input, a file waited for
};

}  // namespace recpack

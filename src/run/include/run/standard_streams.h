// The standard streams: guarded at start-up by the entry points of recpack and
// recpack-inspect, written by the help screens, the report and the one error line.
#pragma once

#include <string_view>

namespace recpack {

// Writes the bytes to standard output as they are; a failure ends the run.
void writeStandardOutput(std::string_view bytes);

// Writes the bytes to standard error as they are. A reader that has gone does not end the
// process: the run still ends as its caller decides, with its output left as promised.
void writeStandardError(std::string_view bytes);

// Opens a stand-in on each standard stream that the process was started without. Otherwise
// the first file a run opens would take its number, and an error line could land in the
// user's output file. A closed standard output gets /dev/full, so that writing a help
// screen still fails as it would have.
void occupyClosedStandardStreams();

}  // namespace recpack

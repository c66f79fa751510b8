// Runs recpack for one request as its own process, exactly as a build would run it: its
// own fatal errors and signal handling stay its own, and a failure ends only that run.
#pragma once

#include "worker/record_request.h"

#include <string>

namespace recpack::worker {

struct RecordOutcome {
    int exitCode = 1;    // recpack's, 128 + N when signal N ended it
    std::string output;  // its standard output and error, interleaved as written, when captured
};

enum class RecordStreams {
    captured,   // recpack's standard output and error go to the outcome; it reads /dev/null
    inherited,  // recpack writes where the worker does
};

// recpack: an absolute path. Relative paths of the request are taken from the worker's folder.
RecordOutcome runRecord(const std::string& recpack, const RecordRequest& request, RecordStreams streams);

// path made absolute against the worker's folder.
std::string absolutePath(const std::string& path);

}  // namespace recpack::worker

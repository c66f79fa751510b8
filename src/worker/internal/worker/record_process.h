// Runs recpack for one request as its own process, exactly as a build would run it: its
// own fatal errors and signal handling stay its own, and a failure ends only that run. The
// recpack runs in a process group of its own that ends when the worker ends: the worker's
// SIGTERM, SIGINT or SIGHUP sends it SIGTERM (so it removes what it had begun to write) and
// waits for it, and on Linux the kernel sends it SIGTERM when the worker dies of anything.
#pragma once

#include "worker/record_request.h"

#include <cstddef>
#include <string>

namespace recpack::worker {

// What a captured run keeps of recpack's standard output and error: the first and the last
// this many bytes, and a line that says how many were left out between them.
constexpr std::size_t kKeptOutputBytes = 8192;

struct RecordOutcome {
    int exitCode = 1;    // recpack's, 128 + N when signal N ended it
    std::string output;  // its standard output and error, interleaved as written, when captured
};

enum class RecordStreams {
    captured,   // recpack's standard output and error go to the outcome; it reads /dev/null
    inherited,  // recpack writes where the worker does
};

// Installs the worker's handlers of SIGTERM, SIGINT and SIGHUP (where they are not ignored),
// which end the running recpack before the worker; called once before the first run.
void endRecordsWithWorker();

// recpack: an absolute path. Relative paths of the request are taken from the worker's folder.
RecordOutcome runRecord(const std::string& recpack, const RecordRequest& request, RecordStreams streams);

// path made absolute against the worker's folder.
std::string absolutePath(const std::string& path);

}  // namespace recpack::worker

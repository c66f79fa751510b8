// What one request asks of the worker: recpack's arguments, and what a worker's fixed
// environment cannot carry for one record: the folder recpack runs in, the record's path as
// seen from the worker's own folder, and SOURCE_DATE_EPOCH. Read from a request's arguments:
//
//   [--cwd DIR] [--source-date-epoch N] [--output FILE] [--] RECPACK-ARGUMENT...
//
// The worker's options come first; "--", or the first argument that is none of them, begins
// recpack's. An argument that begins with "@@" stands for one that begins with "@" (Bazel
// takes a line that begins with a single "@" for another flag file). In every argument "\\"
// stands for a backslash and "\xHH" for the byte of hexadecimal value HH: the rule writes
// every byte outside printable ASCII so, and its flag files are ASCII whatever encoding a
// Bazel version gives its command lines and files; any other backslash is refused.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace recpack::worker {

struct RecordRequest {
    std::string folder;                          // from the worker's folder; empty: the worker's own
    std::optional<std::string> sourceDateEpoch;  // recpack runs without the variable when absent
    std::optional<std::string> output;           // given to recpack as "-o" and an absolute path, last
    std::vector<std::string> recpackArguments;
};

// A request that cannot be run; the message is one line without its newline.
struct RequestFault {
    std::string message;
};

std::variant<RecordRequest, RequestFault> recordRequestOf(std::vector<std::string> arguments);

}  // namespace recpack::worker

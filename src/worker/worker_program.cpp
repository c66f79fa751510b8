/*
 * Entry point of the worker. runWorker reads its own options and sets signal handling. It then
 * either runs recpack once for the command-line arguments, expanding flag files, or serves
 * requests from standard input in the protobuf or JSON protocol until the stream ends. Both paths
 * go through recordRequestOf and runRecord. In one-shot mode recpack shares the worker's streams;
 * in persistent mode its output is captured and sent back in a work response.
 */
#include "worker/worker_program.h"

#include "run/standard_streams.h"
#include "run/write_all.h"
#include "worker/proto_request_reader.h"
#include "worker/record_process.h"
#include "worker/record_request.h"
#include "worker/work_request_reader.h"
#include "worker/work_response.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace recpack::worker {
namespace {

constexpr std::string_view kUsage =
    "usage: recpack-worker --recpack PATH [--worker_protocol=json] --persistent_worker\n"
    "       recpack-worker --recpack PATH @FLAGFILE | ARGUMENT...\n";

// Writes the message on standard error and returns 1 for the caller to exit with.
int refuse(const std::string& message)
{
    writeStandardError(message + "\n");
    return 1;
}

// The lines of a flag file, each an argument; a last line needs no newline. A message where
// it cannot be read or is over kMaxWorkRequestBytes.
std::string readFlagFile(const std::string& path, std::vector<std::string>& arguments)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot read the flag file " + path;
    }
    std::string bytes;
    char buffer[16384];
    ssize_t got = 0;
    // Reads interrupted by EINTR are retried; a read of 0 ends the loop.
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno != EINTR) {
            ::close(fd);
            return "cannot read the flag file " + path;
        }
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        // The size is checked after each chunk, so the file is refused as soon as its total passes
        // the limit.
        if (bytes.size() > kMaxWorkRequestBytes) {
            ::close(fd);
            return "the flag file " + path + " is over " + std::to_string(kMaxWorkRequestBytes) +
                   " bytes, more than a record's request can take";
        }
    }
    ::close(fd);
    std::size_t start = 0;
    // Splits on '\n' only: "a\n\nb\n" gives "a", "" and "b", with no empty argument after the
    // final newline. A '\r' stays in its line.
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return "";
}

int runOnce(const std::string& recpack, const std::vector<std::string>& given)
{
    std::vector<std::string> arguments;
    for (const std::string& argument : given) {
        // "@@x" is not a flag file: it passes through, and recordRequestOf turns it into "@x".
        // Lines read from a flag file are unescaped there too.
        if (argument.starts_with('@') && !argument.starts_with("@@")) {
            if (const std::string fault = readFlagFile(argument.substr(1), arguments); !fault.empty()) {
                return refuse(fault);
            }
        } else {
            arguments.push_back(argument);
        }
    }
    auto request = recordRequestOf(std::move(arguments));
    if (const auto* fault = std::get_if<RequestFault>(&request)) {
        return refuse(fault->message);
    }
    // With inherited streams, recpack writes straight to the worker's own standard output and
    // error.
    return runRecord(recpack, std::get<RecordRequest>(request), RecordStreams::inherited).exitCode;
}

std::size_t readStandardInput(char* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, data, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input left non-blocking by whoever made it: wait for the next request
            // as a blocking read would.
            pollfd input{STDIN_FILENO, POLLIN, 0};
            (void)::poll(&input, 1, -1);
        } else if (errno != EINTR) {
            // Any other failure reads as 0 bytes, which WorkRequestReader takes as the end of the
            // stream.
            return 0;
        }
    }
}

enum class Protocol { proto, json };

template <class Reader>
int serve(const std::string& recpack, Protocol protocol)
{
    Reader reader(readStandardInput);
    for (;;) {
        NextRequest next = reader.next();
        if (std::holds_alternative<NoMoreRequests>(next)) {
            // A clean end of input ends the worker with status 0, while a malformed request ends
            // it with status 1.
            return 0;
        }
        if (const auto* malformed = std::get_if<MalformedRequest>(&next)) {
            return refuse(malformed->message);
        }
        auto& workRequest = std::get<WorkRequest>(next);
        // A cancel request gets no response of its own.
        if (workRequest.cancel) {
            continue;  // the request it names is answered already (worker_program.h)
        }
        auto request = recordRequestOf(std::move(workRequest.arguments));
        RecordOutcome outcome;
        if (const auto* fault = std::get_if<RequestFault>(&request)) {
            // A bad argument does not end the worker. Its message goes back as the response's
            // output, with whatever exit code a default RecordOutcome holds.
            outcome.output = fault->message + "\n";
        } else {
            outcome = runRecord(recpack, std::get<RecordRequest>(request), RecordStreams::captured);
        }
        const std::string response = protocol == Protocol::proto
                                         ? protoWorkResponse(outcome.exitCode, outcome.output, workRequest.requestId)
                                         : workResponse(outcome.exitCode, outcome.output, workRequest.requestId);
        if (!writeAll(STDOUT_FILENO, response.data(), response.size())) {
            return refuse(std::string("cannot write a work response to standard output: ") + std::strerror(errno));
        }
    }
}

}  // namespace

int runWorker(int count, const char* const* arguments)
{
    std::string recpack;
    bool persistent = false;
    Protocol protocol = Protocol::proto;
    std::vector<std::string> rest;
    // Worker options count only before the first other argument; after it, everything goes to
    // rest. So "--recpack r x --persistent_worker" runs once, with rest ["x",
    // "--persistent_worker"]. --recpack is taken once, and for the protocol the last flag wins.
    for (int at = 1; at < count; ++at) {
        const std::string_view argument = arguments[at];
        if (argument == "--recpack" && at + 1 < count && recpack.empty() && rest.empty()) {
            recpack = arguments[++at];
        } else if (argument == "--worker_protocol=json" && rest.empty()) {
            protocol = Protocol::json;
        } else if (argument == "--worker_protocol=proto" && rest.empty()) {
            protocol = Protocol::proto;
        } else if (argument == "--persistent_worker" && rest.empty()) {
            persistent = true;
        } else {
            rest.emplace_back(argument);
        }
    }
    // The protocol flag matters only with --persistent_worker; without that flag, one record runs.
    if (recpack.empty() || (persistent && !rest.empty())) {
        writeStandardError(kUsage);
        return 1;
    }
    // Each request's recpack runs in a folder of its own choosing.
    recpack = absolutePath(recpack);
    // A SIGCHLD ignored by whoever started the worker would reap each recpack before the worker
    // learnt its exit code.
    (void)std::signal(SIGCHLD, SIG_DFL);
    // A standard output whose reader has gone is a failed write, said on standard error.
    (void)std::signal(SIGPIPE, SIG_IGN);
    endRecordsWithWorker();
    if (!persistent) {
        return runOnce(recpack, rest);
    }
    return protocol == Protocol::proto ? serve<ProtoRequestReader>(recpack, protocol)
                                       : serve<WorkRequestReader>(recpack, protocol);
}

}  // namespace recpack::worker

#include "worker/worker_program.h"

#include "run/standard_streams.h"
#include "run/write_all.h"
#include "worker/record_process.h"
#include "worker/record_request.h"
#include "worker/work_request_reader.h"
#include "worker/work_response.h"

#include <cerrno>
#include <csignal>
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
    "usage: recpack-worker --recpack PATH --persistent_worker\n"
    "       recpack-worker --recpack PATH @FLAGFILE | ARGUMENT...\n";

int refuse(const std::string& message)
{
    writeStandardError(message + "\n");
    return 1;
}

// The lines of a flag file, each an argument; a last line needs no newline.
bool readFlagFile(const std::string& path, std::vector<std::string>& arguments)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string bytes;
    char buffer[16384];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno != EINTR) {
            ::close(fd);
            return false;
        }
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

int runOnce(const std::string& recpack, const std::vector<std::string>& given)
{
    std::vector<std::string> arguments;
    for (const std::string& argument : given) {
        if (argument.starts_with('@') && !argument.starts_with("@@")) {
            if (!readFlagFile(argument.substr(1), arguments)) {
                return refuse("cannot read the flag file " + argument.substr(1));
            }
        } else {
            arguments.push_back(argument);
        }
    }
    auto request = recordRequestOf(std::move(arguments));
    if (const auto* fault = std::get_if<RequestFault>(&request)) {
        return refuse(fault->message);
    }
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
            return 0;
        }
    }
}

int serve(const std::string& recpack)
{
    WorkRequestReader reader(readStandardInput);
    for (;;) {
        NextRequest next = reader.next();
        if (std::holds_alternative<NoMoreRequests>(next)) {
            return 0;
        }
        if (const auto* malformed = std::get_if<MalformedRequest>(&next)) {
            return refuse(malformed->message);
        }
        auto& workRequest = std::get<WorkRequest>(next);
        auto request = recordRequestOf(std::move(workRequest.arguments));
        RecordOutcome outcome;
        if (const auto* fault = std::get_if<RequestFault>(&request)) {
            outcome.output = fault->message + "\n";
        } else {
            outcome = runRecord(recpack, std::get<RecordRequest>(request), RecordStreams::captured);
        }
        const std::string response = workResponse(outcome.exitCode, outcome.output, workRequest.requestId);
        if (!writeAll(STDOUT_FILENO, response.data(), response.size())) {
            return refuse("cannot write a work response to standard output");
        }
    }
}

}  // namespace

int runWorker(int count, const char* const* arguments)
{
    std::string recpack;
    bool persistent = false;
    std::vector<std::string> rest;
    for (int at = 1; at < count; ++at) {
        const std::string_view argument = arguments[at];
        if (argument == "--recpack" && at + 1 < count && recpack.empty() && rest.empty()) {
            recpack = arguments[++at];
        } else if (argument == "--persistent_worker" && rest.empty()) {
            persistent = true;
        } else {
            rest.emplace_back(argument);
        }
    }
    if (recpack.empty() || (persistent && !rest.empty())) {
        writeStandardError(kUsage);
        return 1;
    }
    // Each request's recpack runs in a folder of its own choosing.
    recpack = absolutePath(recpack);
    // A SIGCHLD ignored by whoever started the worker would reap each recpack before the worker
    // learnt its exit code.
    (void)std::signal(SIGCHLD, SIG_DFL);
    return persistent ? serve(recpack) : runOnce(recpack, rest);
}

}  // namespace recpack::worker

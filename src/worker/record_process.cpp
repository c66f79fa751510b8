#include "worker/record_process.h"

#include "run/standard_streams.h"
#include "worker/parent_death.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace recpack::worker {
namespace {

constexpr std::string_view kEpochVariable = "SOURCE_DATE_EPOCH=";

// The signals whose handler ends the running recpack before the worker ends.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The recpack that runs now (its process ID, which is its group's), or 0: set and cleared
// only while every signal is held back, so the handler sees a whole run or none.
volatile sig_atomic_t runningRecpack = 0;

extern "C" void endRecpackAndDie(int signal)
{
    const auto child = static_cast<pid_t>(runningRecpack);
    if (child > 0) {
        (void)::kill(-child, SIGTERM);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Raised again with its default action, the signal ends the worker as it would have.
    (void)std::signal(signal, SIG_DFL);
    (void)::raise(signal);
}

// The worker's environment, SOURCE_DATE_EPOCH as the request gives it or not at all.
std::vector<std::string> childEnvironment(const RecordRequest& request)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with(kEpochVariable)) {
            variables.emplace_back(*variable);
        }
    }
    if (request.sourceDateEpoch) {
        variables.push_back(std::string(kEpochVariable) + *request.sourceDateEpoch);
    }
    return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& values)
{
    std::vector<char*> pointers(values.size() + 1, nullptr);
    std::transform(values.begin(), values.end(), pointers.begin(), [](std::string& value) { return value.data(); });
    return pointers;
}

class Pipe {
  public:
    Pipe() { ok_ = ::pipe2(ends_, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        closeReading();
        closeWriting();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] int reading() const { return ends_[0]; }
    [[nodiscard]] int writing() const { return ends_[1]; }
    void closeReading() { closeEnd(0); }
    void closeWriting() { closeEnd(1); }

  private:
    void closeEnd(int end)
    {
        if (ends_[end] >= 0) {
            ::close(ends_[end]);
            ends_[end] = -1;
        }
    }

    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

// Where the child's start failed, told to the worker through a pipe that exec closes.
enum class StartStep : int { group, parent, signals, streams, folder, exec };

struct StartFailure {
    StartStep step;
    int error;
};

// What the child does between fork and exec: async-signal-safe calls only.
struct ChildSetup {
    pid_t parent;
    const char* recpack;
    char* const* argv;
    char* const* envp;
    const char* folder;  // nullptr: the worker's own
    int output;          // the captured output's pipe, or -1: the worker's streams
    int report;          // the start failures' pipe
};

[[noreturn]] void failStart(const ChildSetup& setup, StartStep step)
{
    const StartFailure failure{step, errno};
    // A pipe's write of a few bytes is whole or fails; either way the child ends here.
    [[maybe_unused]] const ssize_t written = ::write(setup.report, &failure, sizeof failure);
    ::_exit(127);
}

[[noreturn]] void startChild(const ChildSetup& setup)
{
    if (::setpgid(0, 0) != 0) {
        failStart(setup, StartStep::group);
    }
    if (!endWithParent(setup.parent)) {
        failStart(setup, StartStep::parent);
    }
    // recpack starts as a shell would start it: no signal held, none ignored or caught.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP && ::sigaction(signal, &defaults, nullptr) != 0 &&
            errno != EINVAL) {
            failStart(setup, StartStep::signals);
        }
    }
    if (setup.output >= 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(setup.output, STDOUT_FILENO) < 0 ||
            ::dup2(setup.output, STDERR_FILENO) < 0) {
            failStart(setup, StartStep::streams);
        }
    }
    if (setup.folder != nullptr && ::chdir(setup.folder) != 0) {
        failStart(setup, StartStep::folder);
    }
    sigset_t none;
    ::sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        failStart(setup, StartStep::signals);
    }
    ::execve(setup.recpack, setup.argv, setup.envp);
    failStart(setup, StartStep::exec);
}

std::string startFailureMessage(const std::string& recpack, const RecordRequest& request, StartFailure failure)
{
    const std::string reason = std::strerror(failure.error);
    switch (failure.step) {
    case StartStep::folder:
    case StartStep::exec:
        return "cannot run " + recpack + (request.folder.empty() ? std::string() : " in " + request.folder) + ": " +
               reason + "\n";
    case StartStep::parent:
        return "cannot run " + recpack + ": the worker is ending\n";
    case StartStep::group:
    case StartStep::signals:
    case StartStep::streams:
        break;
    }
    return "cannot start " + recpack + ": " + reason + "\n";
}

// What a captured run keeps of what recpack writes: its first and last kKeptOutputBytes.
class BoundedOutput {
  public:
    void append(const char* data, std::size_t size)
    {
        total_ += size;
        const std::size_t toHead = std::min(size, kKeptOutputBytes - head_.size());
        head_.append(data, toHead);
        tail_.append(data + toHead, size - toHead);
        if (tail_.size() > 2 * kKeptOutputBytes) {
            tail_.erase(0, tail_.size() - kKeptOutputBytes);
        }
    }

    [[nodiscard]] std::string text() const
    {
        const std::size_t tail = std::min(tail_.size(), kKeptOutputBytes);
        const std::uint64_t leftOut = total_ - head_.size() - tail;
        std::string text = head_;
        if (leftOut > 0) {
            text += "\n[recpack-worker left out " + std::to_string(leftOut) + " bytes of recpack's output here]\n";
        }
        return text + tail_.substr(tail_.size() - tail);
    }

  private:
    std::string head_;
    std::string tail_;
    std::uint64_t total_ = 0;
};

void readAll(int fd, BoundedOutput& into)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

// The start failure that the child reported, if it reported one before its exec.
bool readStartFailure(int fd, StartFailure& failure)
{
    for (;;) {
        const ssize_t got = ::read(fd, &failure, sizeof failure);
        if (got >= 0 || errno != EINTR) {
            return got == static_cast<ssize_t>(sizeof failure);
        }
    }
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Holds every signal back until it goes out of scope.
class HeldSignals {
  public:
    HeldSignals()
    {
        sigset_t all;
        ::sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace

void endRecordsWithWorker()
{
    struct sigaction handler {};
    handler.sa_handler = endRecpackAndDie;
    ::sigfillset(&handler.sa_mask);
    for (const int signal : kEndingSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            (void)::sigaction(signal, &handler, nullptr);
        }
    }
}

std::string absolutePath(const std::string& path)
{
    if (path.starts_with('/')) {
        return path;
    }
    std::string folder(4096, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return path;
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + "/" + path;
}

RecordOutcome runRecord(const std::string& recpack, const RecordRequest& request, RecordStreams streams)
{
    RecordOutcome outcome;
    const auto fail = [&](const std::string& message) {
        if (streams == RecordStreams::captured) {
            outcome.output = message;
        } else {
            writeStandardError(message);
        }
        return outcome;
    };
    std::vector<std::string> arguments;
    arguments.reserve(request.recpackArguments.size() + 3);
    arguments.push_back(recpack);
    arguments.insert(arguments.end(), request.recpackArguments.begin(), request.recpackArguments.end());
    if (request.output) {
        arguments.emplace_back("-o");
        arguments.push_back(absolutePath(*request.output));
    }
    std::vector<std::string> environment = childEnvironment(request);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);

    Pipe output;
    Pipe report;
    if ((streams == RecordStreams::captured && !output.ok()) || !report.ok()) {
        return fail(std::string("cannot make a pipe for recpack: ") + std::strerror(errno) + "\n");
    }
    const ChildSetup setup{::getpid(),
                           recpack.c_str(),
                           argv.data(),
                           envp.data(),
                           request.folder.empty() ? nullptr : request.folder.c_str(),
                           streams == RecordStreams::captured ? output.writing() : -1,
                           report.writing()};
    pid_t child = -1;
    {
        // The handler of the ending signals finds the child in its own group, or finds none.
        const HeldSignals held;
        child = ::fork();
        if (child == 0) {
            startChild(setup);
        }
        if (child > 0) {
            // Made here too, so that the group exists before any signal can be handled.
            (void)::setpgid(child, child);
            runningRecpack = child;
        }
    }
    if (child < 0) {
        return fail("cannot start " + recpack + ": " + std::strerror(errno) + "\n");
    }
    output.closeWriting();
    report.closeWriting();
    BoundedOutput captured;
    if (streams == RecordStreams::captured) {
        readAll(output.reading(), captured);
    }
    StartFailure failure{};
    const bool failedToStart = readStartFailure(report.reading(), failure);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    {
        const HeldSignals held;
        runningRecpack = 0;
    }
    if (failedToStart) {
        return fail(startFailureMessage(recpack, request, failure));
    }
    outcome.exitCode = exitCodeOf(status);
    outcome.output = captured.text();
    return outcome;
}

}  // namespace recpack::worker

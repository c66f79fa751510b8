#include "worker/record_process.h"

#include "run/standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace recpack::worker {
namespace {

constexpr std::string_view kEpochVariable = "SOURCE_DATE_EPOCH=";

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

// posix_spawn's settings, released when the run is over.
class SpawnSettings {
  public:
    SpawnSettings()
    {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
        // recpack starts as a shell would start it: no signal held, none ignored.
        sigset_t signals;
        ::sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes_, &signals);
        ::sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    [[nodiscard]] const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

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

void readAll(int fd, std::string& into)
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

int exitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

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

    SpawnSettings settings;
    Pipe output;
    if (streams == RecordStreams::captured) {
        if (!output.ok()) {
            outcome.output = "cannot make a pipe for recpack's messages\n";
            return outcome;
        }
        ::posix_spawn_file_actions_addopen(settings.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(settings.actions(), output.writing(), STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(settings.actions(), output.writing(), STDERR_FILENO);
    }
    if (!request.folder.empty()) {
        ::posix_spawn_file_actions_addchdir_np(settings.actions(), request.folder.c_str());
    }
    pid_t child = -1;
    const int failure =
        ::posix_spawn(&child, recpack.c_str(), settings.actions(), settings.attributes(), argv.data(), envp.data());
    output.closeWriting();
    if (failure != 0) {
        const std::string message = "cannot run " + recpack +
                                    (request.folder.empty() ? std::string() : " in " + request.folder) + ": " +
                                    std::strerror(failure) + "\n";
        if (streams == RecordStreams::captured) {
            outcome.output = message;
        } else {
            writeStandardError(message);
        }
        return outcome;
    }
    if (streams == RecordStreams::captured) {
        readAll(output.reading(), outcome.output);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return outcome;
        }
    }
    outcome.exitCode = exitCodeOf(status);
    return outcome;
}

}  // namespace recpack::worker

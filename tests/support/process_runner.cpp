#include "support/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace recpack::test {
namespace {

void makePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

[[noreturn]] void execChild(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
                            const RunOptions& options, int in, int out, int err)
{
    ::dup2(in, 0);
    if (options.closeStdout) {
        ::close(1);
    } else if (!options.stdoutPath.empty()) {
        const int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
    } else {
        ::dup2(out, 1);
    }
    if (options.closeStderr) {
        ::close(2);
    } else if (!options.stderrPath.empty()) {
        const int fd = ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
    } else if (options.brokenStderr) {
        int fds[2];
        makePipe(fds);
        ::close(fds[0]);
        ::dup2(fds[1], 2);
    } else {
        ::dup2(err, 2);
    }
    // A shell starts programs with every signal at its default action unless told otherwise;
    // whatever this process inherited (a background job ignores SIGINT) is undone.
    for (int signal = 1; signal < NSIG; ++signal) {
        ::signal(signal, SIG_DFL);
    }
    for (const int signal : options.ignoredSignals) {
        ::signal(signal, SIG_IGN);
    }
    for (const std::string& setting : options.environment) {
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos) {
            ::unsetenv(setting.c_str());
        } else {
            ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    if (options.unprivileged && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
    }
    if (options.fileSizeLimit > 0) {
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (::chdir(workDir.c_str()) != 0) {
        ::_exit(127);
    }
    const std::string program = options.executable.empty() ? RECPACK_EXECUTABLE : options.executable;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Feeds standard input and drains both output pipes together, so no side can block the other.
void pump(int inWrite, int outRead, int errRead, const RunOptions& options, RunResult& result)
{
    const std::string& input = options.stdinBytes;
    std::size_t fed = 0;
    if (input.empty()) {
        ::close(inWrite);
        inWrite = -1;
    }
    char buffer[65536];
    while (outRead >= 0 || errRead >= 0) {
        pollfd fds[3] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}, {inWrite, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        int* readers[2] = {&outRead, &errRead};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(*readers[i], buffer, sizeof buffer);
            if (got <= 0) {
                ::close(*readers[i]);
                *readers[i] = -1;
            } else if (i == 0) {
                result.outBytes += static_cast<std::uint64_t>(got);
                const std::size_t room =
                    options.maxOutBytes - std::min(options.maxOutBytes, result.out.size());
                result.out.append(buffer, std::min(room, static_cast<std::size_t>(got)));
                if (options.closeStdoutAtMax && result.out.size() >= options.maxOutBytes) {
                    ::close(outRead);
                    outRead = -1;
                }
            } else {
                result.err.append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (inWrite >= 0 && fds[2].revents != 0) {
            const ssize_t put = ::write(inWrite, input.data() + fed, input.size() - fed);
            if (put > 0) {
                fed += static_cast<std::size_t>(put);
            }
            if (put <= 0 || fed == input.size()) {
                ::close(inWrite);
                inWrite = -1;
            }
        }
    }
    if (inWrite >= 0) {
        ::close(inWrite);
    }
}

}  // namespace

RunResult run(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
              const RunOptions& options)
{
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    int err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        execChild(arguments, workDir, options, in[0], out[1], err[1]);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    RunResult result;
    pump(in[1], out[0], err[0], options, result);
    const RunResult ended = finish(child);
    result.exitCode = ended.exitCode;
    result.signal = ended.signal;
    return result;
}

int start(const std::vector<std::string>& arguments, const std::filesystem::path& workDir,
          const RunOptions& options)
{
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        execChild(arguments, workDir, options, null, null, null);
    }
    return child;
}

bool passesAWindowsCommandLine(const std::vector<std::string>& arguments)
{
    std::size_t total = 0;
    for (const std::string& argument : arguments) {
        total += argument.size() + 3;
        for (std::size_t i = 0; i < argument.size();) {
            const auto lead = static_cast<unsigned char>(argument[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
            if (length == 0 || i + length > argument.size()) {
                return false;
            }
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(argument[i + k]) & 0xC0U) != 0x80U) {
                    return false;
                }
            }
            i += length;
        }
    }
    return total < 32000;
}

bool hasEnded(int process)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

RunResult finish(int process)
{
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace recpack::test

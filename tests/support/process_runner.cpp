#include "support/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace recpack::test {
namespace {

// A descriptor made for a child, moved above the standard streams' numbers: where this process
// was started with one of them closed, a new descriptor takes its number, and the child's dup2
// onto that same number would leave it marked close-on-exec, closed in the program.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void makePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    fds[0] = aboveStandardStreams(fds[0]);
    fds[1] = aboveStandardStreams(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        throw std::runtime_error("pipe failed");
    }
}

// What a child needs, prepared before it is started: the child shares this process's memory
// until its exec (vfork), so it only makes system calls, on what is made here.
struct ChildPlan {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int stdoutFile = -1;
    int stderrFile = -1;
    int brokenPipe[2] = {-1, -1};
    int brokenOutPipe[2] = {-1, -1};
    sigset_t parentMask{};

    ChildPlan(const std::vector<std::string>& given, const RunOptions& options)
        : program(options.executable.empty() ? RECPACK_EXECUTABLE : options.executable), arguments(given)
    {
        argv.push_back(program.data());
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // This process's environment with the options' settings applied, in its order.
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        for (const std::string& setting : options.environment) {
            const std::string name = setting.substr(0, setting.find('='));
            std::erase_if(environment, [&](const std::string& variable) {
                return variable.compare(0, name.size() + 1, name + "=") == 0;
            });
            if (setting.find('=') != std::string::npos) {
                environment.push_back(setting);
            }
        }
        if (options.stepped) {
            // A traced program cannot trace its own threads, as LeakSanitizer does at the exit of
            // a sanitized build: its leak check is left out there.
            auto asan = std::find_if(environment.begin(), environment.end(), [](const std::string& variable) {
                return variable.starts_with("ASAN_OPTIONS=");
            });
            if (asan == environment.end()) {
                environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
            } else {
                asan->append(":detect_leaks=0");
            }
        }
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        if (!options.closeStdout && !options.stdoutPath.empty()) {
            stdoutFile = aboveStandardStreams(
                ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        } else if (!options.closeStdout && options.brokenStdout) {
            makePipe(brokenOutPipe);
            ::close(brokenOutPipe[0]);
            brokenOutPipe[0] = -1;
        }
        if (!options.closeStderr && !options.stderrPath.empty()) {
            stderrFile = aboveStandardStreams(
                ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        } else if (!options.closeStderr && options.brokenStderr) {
            makePipe(brokenPipe);
            ::close(brokenPipe[0]);
            brokenPipe[0] = -1;
        }
    }
    ~ChildPlan()
    {
        for (const int fd : {stdoutFile, stderrFile, brokenPipe[1], brokenOutPipe[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ChildPlan(const ChildPlan&) = delete;
    ChildPlan& operator=(const ChildPlan&) = delete;
};

// In the child: makes fd the standard stream target. A descriptor that already has that number
// (/dev/null for start(), where this process has the stream closed) keeps it, open at the exec.
void becomeStream(int fd, int target)
{
    if (fd == target) {
        ::fcntl(fd, F_SETFD, 0);
    } else {
        ::dup2(fd, target);
    }
}

// In the child: system calls only, then the exec.
[[noreturn]] void execChild(const ChildPlan& plan, const std::filesystem::path& workDir, const RunOptions& options,
                            int in, int out, int err)
{
    becomeStream(in, 0);
    if (options.closeStdout) {
        ::close(1);
    } else {
        const int pipeEnd = plan.brokenOutPipe[1] >= 0 ? plan.brokenOutPipe[1] : out;
        becomeStream(plan.stdoutFile >= 0 ? plan.stdoutFile : pipeEnd, 1);
    }
    if (options.closeStderr) {
        ::close(2);
    } else {
        const int pipeEnd = plan.brokenPipe[1] >= 0 ? plan.brokenPipe[1] : err;
        becomeStream(plan.stderrFile >= 0 ? plan.stderrFile : pipeEnd, 2);
    }
    // A shell starts programs with every signal at its default action unless told otherwise;
    // whatever this process inherited (a background job ignores SIGINT) is undone. The signals
    // stay blocked until then, so no handler of the parent's runs in the child.
    struct sigaction action {};
    for (int signal = 1; signal < NSIG; ++signal) {
        action.sa_handler = SIG_DFL;
        for (const int ignored : options.ignoredSignals) {
            if (ignored == signal) {
                action.sa_handler = SIG_IGN;
            }
        }
        ::sigaction(signal, &action, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &plan.parentMask, nullptr);
    // The raw calls: the C library's setuid would reach for the parent's threads. Root's
    // supplementary groups go first, or the program would keep them.
    if (options.unprivileged && ::getuid() == 0 &&
        (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, 65534) != 0 ||
         ::syscall(SYS_setuid, 65534) != 0)) {
        ::_exit(126);
    }
    if (options.fileSizeLimit > 0) {
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (::chdir(workDir.c_str()) != 0) {
        ::_exit(127);
    }
    // Traced by the test, which the program's exec stops for.
    if (options.stepped && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        ::_exit(125);
    }
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    ::_exit(127);
}

// Starts a child as execChild describes: vfork, so that a test process holding records of
// megabytes does not copy its page tables for every run.
pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& workDir, const RunOptions& options,
            int in, int out, int err)
{
    ChildPlan plan(arguments, options);
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &plan.parentMask);
    const pid_t child = ::vfork();
    if (child == 0) {
        execChild(plan, workDir, options, in, out, err);
    }
    ::pthread_sigmask(SIG_SETMASK, &plan.parentMask, nullptr);
    if (child < 0) {
        throw std::runtime_error("vfork failed");
    }
    return child;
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
    const pid_t child = spawn(arguments, workDir, options, in[0], out[1], err[1]);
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
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = spawn(arguments, workDir, options, options.stdinFile >= 0 ? options.stdinFile : null, null, null);
    ::close(null);
    if (options.stepped) {
        // The stop at its exec; a child that could not be traced or started has ended instead,
        // and stays to be waited for.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
            throw std::runtime_error("waitid failed");
        }
        if (info.si_code != CLD_TRAPPED) {
            throw std::runtime_error("the stepped program did not start: exit status " + std::to_string(info.si_status) +
                                     (info.si_status == 125 ? " (ptrace refused)" : ""));
        }
        ::waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED);
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    }
    return child;
}

long stepToSystemCall(int process)
{
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, process, nullptr, signal) != 0) {
            throw std::runtime_error("ptrace(PTRACE_SYSCALL) failed");
        }
        signal = 0;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
            throw std::runtime_error("waitid failed");
        }
        if (info.si_code != CLD_TRAPPED) {
            return -1;
        }
        ::waitid(P_PID, static_cast<id_t>(process), &info, WSTOPPED);
        if (info.si_status != (SIGTRAP | 0x80)) {
            // A signal for the program: delivered as it goes on.
            signal = info.si_status;
            continue;
        }
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, process, sizeof call, &call) <= 0) {
            throw std::runtime_error("ptrace(PTRACE_GET_SYSCALL_INFO) failed");
        }
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            return static_cast<long>(call.entry.nr);
        }
    }
}

void letGo(int process)
{
    // A run that a SIGKILL ended is no longer there to let go.
    if (::ptrace(PTRACE_DETACH, process, nullptr, 0) != 0 && errno != ESRCH) {
        throw std::runtime_error("ptrace(PTRACE_DETACH) failed");
    }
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

bool stopAndWaitUntilStill(int process)
{
    ::kill(process, SIGSTOP);
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WSTOPPED | WNOWAIT) == 0 &&
           info.si_code == CLD_STOPPED;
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

void printArguments(const std::vector<std::string>& arguments, std::ostream* out)
{
    // A long argument (the tests give some of 65 KB and more) shows as its start and its size.
    constexpr std::size_t kShown = 32;
    *out << '{';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        *out << (i > 0 ? " \"" : "\"") << argument.substr(0, kShown) << '"';
        if (argument.size() > kShown) {
            *out << "... (" << argument.size() << " bytes)";
        }
    }
    *out << '}';
}

}  // namespace recpack::test

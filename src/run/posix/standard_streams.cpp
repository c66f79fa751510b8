#include "run/standard_streams.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/write_all.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace recpack {

void occupyClosedStandardStreams()
{
    // One poll asks after all three: a closed descriptor answers POLLNVAL.
    std::array<pollfd, 3> streams = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
    if (::poll(streams.data(), streams.size(), 0) <= 0) {
        return;
    }
    const char* const standIns[] = {"/dev/null", "/dev/full", "/dev/null"};
    const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
    for (const pollfd& stream : streams) {
        if ((stream.revents & POLLNVAL) != 0) {
            const int opened = ::open(standIns[stream.fd], modes[stream.fd]);
            if (opened != stream.fd && opened >= 0) {
                ::close(opened);
            }
        }
    }
}

void writeStandardOutput(std::string_view bytes)
{
    if (!writeAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
        fatalError(messages::cannotWriteStandardOutput());
    }
}

void writeStandardError(std::string_view bytes)
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    // Standard error is the last channel there is: if it fails too, the exit code still tells.
    (void)writeAll(STDERR_FILENO, bytes.data(), bytes.size());
}

}  // namespace recpack

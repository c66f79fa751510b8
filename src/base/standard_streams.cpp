#include "base/standard_streams.h"

#include <array>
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

}  // namespace recpack

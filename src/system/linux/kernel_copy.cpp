// The Linux side of the seam: fallocate for the reservation, splice through a pipe for the
// copy.
#include "system/kernel_copy.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/error_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace recpack::kernel {
namespace {

// How much one splice may move; the pipe between input and output is made to hold this much.
constexpr std::size_t kSpliceChunk = std::size_t{1024} * 1024;

// Errors by which a file, device or file system says it does not take part in splicing.
bool declinesSplice(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV || error == EBADF;
}

class Pipe {
  public:
    Pipe()
    {
        if (::pipe2(fds_.data(), O_CLOEXEC) == 0) {
            (void)::fcntl(fds_[1], F_SETPIPE_SZ, static_cast<int>(kSpliceChunk));
        } else {
            fds_ = {-1, -1};
        }
    }
    ~Pipe()
    {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] bool isOpen() const { return fds_[0] >= 0; }
    [[nodiscard]] int readEnd() const { return fds_[0]; }
    [[nodiscard]] int writeEnd() const { return fds_[1]; }

  private:
    std::array<int, 2> fds_{};
};

// Moves the bytes the pipe holds to the output by read and write, after the output declined
// to be spliced into.
void drainThroughBuffer(const Pipe& pipe, std::size_t pending, OutputFile& output)
{
    std::array<char, std::size_t{64} * 1024> buffer{};
    while (pending > 0) {
        const ssize_t got = ::read(pipe.readEnd(), buffer.data(), std::min(pending, buffer.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            fatalError(messages::cannotWrite(output.path(), errorText(got < 0 ? errno : EIO)));
        }
        output.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        pending -= static_cast<std::size_t>(got);
    }
}

// Splices up to want bytes of the input into the pipe: how many arrived (0 at the input's
// end), or -1 when the input declines.
ssize_t fillPipe(InputFile& input, const Pipe& pipe, std::size_t want)
{
    for (;;) {
        const ssize_t got = ::splice(static_cast<int>(input.file()), nullptr, pipe.writeEnd(), nullptr, want, SPLICE_F_MOVE);
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        if (declinesSplice(errno)) {
            return -1;
        }
        fatalError(messages::cannotRead(input.path(), errorText(errno)));
    }
}

// Splices the pending bytes of the pipe into the output; when the output declines, moves
// them by read and write instead and returns fallBack.
Route emptyPipe(const Pipe& pipe, std::size_t pending, OutputFile& output)
{
    while (pending > 0) {
        const ssize_t put = ::splice(pipe.readEnd(), nullptr, static_cast<int>(output.handle()), nullptr, pending,
                                     SPLICE_F_MOVE);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && declinesSplice(errno)) {
            drainThroughBuffer(pipe, pending, output);
            return Route::fallBack;
        }
        if (put <= 0) {
            // Nothing taken and no error: the device has no room.
            fatalError(messages::cannotWrite(output.path(), errorText(put < 0 ? errno : ENOSPC)));
        }
        pending -= static_cast<std::size_t>(put);
    }
    return Route::done;
}

}  // namespace

void reserveBlocks(OutputFile& output, std::uint64_t size)
{
    output.beginWriting();
    if (output.isRegular()) {
        (void)::fallocate(static_cast<int>(output.handle()), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    }
}

Route moveAtMost(InputFile& input, OutputFile& output, std::uint64_t limit, std::uint64_t& copied)
{
    output.beginWriting();
    const Pipe pipe;
    if (!pipe.isOpen()) {
        return Route::fallBack;
    }
    while (copied < limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kSpliceChunk, limit - copied));
        const ssize_t got = fillPipe(input, pipe, want);
        if (got < 0) {
            return Route::fallBack;
        }
        if (got == 0) {
            break;
        }
        const Route route = emptyPipe(pipe, static_cast<std::size_t>(got), output);
        copied += static_cast<std::uint64_t>(got);
        if (route == Route::fallBack) {
            return Route::fallBack;
        }
    }
    return Route::done;
}

}  // namespace recpack::kernel

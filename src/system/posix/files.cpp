// The POSIX side of opening files and naming standard output.
#include "system/files.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/write_all.h"
#include "system/error_text.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace recpack {

// With O_NONBLOCK the open returns at once where it would otherwise wait, as for a named pipe that
// has no writer yet.
InputFile openInputFile(std::string_view path, InputUse use)
{
    const std::string name(path);
    const int flags = O_RDONLY | O_CLOEXEC | (use == InputUse::measure ? O_NONBLOCK : 0);
    const int fd = ::open(name.c_str(), flags);
    if (fd < 0) {
        fatalError(messages::cannotOpenForInput(path));
    }
    const FileStatus status = statusOf(fd);
    // Directories and kinds that kindOf cannot name are refused, closing the descriptor first,
    // since fatalError does not return.
    if (status.kind == FileKind::other || status.kind == FileKind::directory) {
        ::close(fd);
        fatalError(messages::cannotOpenForInput(path));
    }
    // For a device opened to measure, F_SETFL with O_RDONLY, which is zero, clears O_NONBLOCK
    // again.
    InputFile input(fd, path, status);
    // A device read for measuring must wait for its bytes like any other input.
    if (use == InputUse::measure &&
        (status.kind == FileKind::characterDevice || status.kind == FileKind::blockDevice)) {
        (void)::fcntl(fd, F_SETFL, O_RDONLY);
    }
    return input;
}

InputFile openStandardInput(std::string_view path)
{
    // A copy at descriptor 3 or above, closed on exec, so closing the InputFile leaves descriptor
    // 0 open.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        fatalError(messages::cannotOpenForInput(path));
    }
    return {fd, path, statusOf(fd)};
}

InputFile spoolToTemporaryFile(InputFile& stream)
{
    const char* const folder = std::getenv("TMPDIR");
    std::string name =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/recpack-XXXXXX";
    // The name is unlinked right after creation, so the file's blocks go when its descriptor
    // closes.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fatalError(messages::cannotSpool(stream.path(), errorText(errno)));
    }
    ::unlink(name.c_str());
    std::array<char, std::size_t{64} * 1024> buffer{};
    // Copies until read returns zero; errno is saved before close can change it.
    for (std::size_t count = stream.read(buffer.data(), buffer.size()); count > 0;
         count = stream.read(buffer.data(), buffer.size())) {
        if (!writeAll(fd, buffer.data(), count)) {
            const int error = errno;
            ::close(fd);
            fatalError(messages::cannotSpool(stream.path(), errorText(error)));
        }
    }
    ::lseek(fd, 0, SEEK_SET);
    return {fd, stream.path(), statusOf(fd)};
}

bool namesStandardOutput(std::string_view path)
{
    struct stat named {};
    // A standard output that cannot be looked at has kind other and never matches; stat follows
    // links to the file itself.
    const FileStatus standardOutput = statusOf(STDOUT_FILENO);
    return ::stat(std::string(path).c_str(), &named) == 0 && standardOutput.kind != FileKind::other &&
           static_cast<std::uint64_t>(named.st_dev) == standardOutput.volume &&
           static_cast<std::uint64_t>(named.st_ino) == standardOutput.index;
}

bool pathLeadsTo(std::string_view path, const FileStatus& file)
{
    struct stat named {};
    if (::stat(std::string(path).c_str(), &named) != 0) {
        return false;
    }
    // A block device matches by device number, since several nodes can name one device; a regular
    // file matches by volume and inode; other kinds never match.
    if (file.kind == FileKind::blockDevice) {
        return S_ISBLK(named.st_mode) && static_cast<std::uint64_t>(named.st_rdev) == file.device;
    }
    return file.kind == FileKind::regular && S_ISREG(named.st_mode) &&
           static_cast<std::uint64_t>(named.st_dev) == file.volume &&
           static_cast<std::uint64_t>(named.st_ino) == file.index;
}

}  // namespace recpack

/*
 * Opens inputs by path and enforces the guards on them, each ending the run through fatalError
 * with the path as given: an input that is the output, a reopened path that is now another file, a
 * regular input changed since opening.
 */
#include "base/files.h"

#include "base/fatal_error.h"
#include "base/messages.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace recpack {

InputFile openInputFile(std::string_view path, InputUse use)
{
    const std::string name(path);
    // O_NONBLOCK when measuring keeps the open of a named pipe with no writer from waiting.
    const int flags = O_RDONLY | O_CLOEXEC | (use == InputUse::measure ? O_NONBLOCK : 0);
    const int fd = ::open(name.c_str(), flags);
    if (fd < 0) {
        fatalError(messages::cannotOpenForInput(path));
    }
    struct stat status {};
    // A directory is refused like an unopenable path; the descriptor is closed first because
    // fatalError throws and never returns here.
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        fatalError(messages::cannotOpenForInput(path));
    }
    InputFile input(fd, path, status);
    // A device read for measuring must wait for its bytes like any other input.
    if (use == InputUse::measure && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        (void)::fcntl(fd, F_SETFL, O_RDONLY);
    }
    return input;
}

InputFile reopenInputFile(const InputFile& input)
{
    InputFile again = openInputFile(input.path(), InputUse::measure);
    // Both the same file and the same file type are required: a path that now names another object
    // ends the run.
    if (!input.isSameFileAs(again.status()) || (again.status().st_mode & S_IFMT) != (input.status().st_mode & S_IFMT)) {
        fatalError(messages::fileChanged(input.path()));
    }
    return again;
}

void refuseSameFile(const InputFile& input, OutputFile& output)
{
    // Pipes and terminals are never compared; block devices match by device number, whatever node
    // reached them.
    const bool comparable = (input.isRegular() && output.isRegular()) ||
                            (S_ISBLK(input.status().st_mode) && S_ISBLK(output.status().st_mode));
    if (comparable && input.isSameFileAs(output.status())) {
        output.leaveAlone();
        fatalError(messages::sameFile(input.path(), output.path()));
    }
}

void refuseIfChanged(const InputFile& input)
{
    if (input.isRegular() && input.changedSinceOpened()) {
        fatalError(messages::fileChanged(input.path()));
    }
}

bool namesStandardOutput(std::string_view path)
{
    struct stat named {};
    struct stat standardOutput {};
    return ::stat(std::string(path).c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
           named.st_dev == standardOutput.st_dev && named.st_ino == standardOutput.st_ino;
}

}  // namespace recpack

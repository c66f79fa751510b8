#include "system/input_file.h"

#include <utility>

namespace recpack {
namespace {

// The process ends with its run: the exit closes the inputs.
bool closesLeftToExit = false;

}  // namespace

void leaveInputClosesToExit()
{
    closesLeftToExit = true;
}

InputFile::InputFile(InputFile&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)), path_(std::move(other.path_)), status_(other.status_)
{
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        if (file_ != kNoFile) {
            closeFile(file_);
        }
        file_ = std::exchange(other.file_, kNoFile);
        path_ = std::move(other.path_);
        status_ = other.status_;
    }
    return *this;
}

InputFile::~InputFile()
{
    if (file_ != kNoFile && !closesLeftToExit) {
        closeFile(file_);
    }
}

bool InputFile::changedSinceOpened() const
{
    const FileStatus now = statusOf(file_);
    return now.kind != status_.kind || now.size != status_.size ||
           now.modifiedNanoseconds != status_.modifiedNanoseconds;
}

void InputFile::close()
{
    // Nothing was written through it, so a failed close loses nothing.
    const NativeFile closing = std::exchange(file_, kNoFile);
    if (!closesLeftToExit) {
        closeFile(closing);
    }
}

}  // namespace recpack

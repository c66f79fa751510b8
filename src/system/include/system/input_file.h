// An input file open for reading, with the status it had when it was opened. Used by the
// packers and by recpack-inspect; every failure ends the run through fatalError, naming the
// path as the user gave it.
#pragma once

#include "system/native_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace recpack {

class InputFile {
  public:
    // status is the file's status at opening; it is kept, so the file is never asked twice.
    InputFile(NativeFile file, std::string_view path, const FileStatus& status)
        : file_(file), path_(path), status_(status)
    {
    }
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads up to size bytes; 0 at the input's end. A read error ends the run.
    std::size_t read(void* buffer, std::size_t size);
    // Reads up to size bytes from the given offset, fewer only at the input's end, leaving the
    // position alone. A read error ends the run.
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size);
    // Moves the position to the given offset; a failure ends the run.
    void seek(std::uint64_t offset);
    void close();

    [[nodiscard]] bool isRegular() const { return status_.kind == FileKind::regular; }
    // A pipe or a socket: read once, with no size known before its end.
    [[nodiscard]] bool isStream() const
    {
        return status_.kind == FileKind::pipe || status_.kind == FileKind::socket;
    }
    // The size stated when the file was opened; 0 for anything but a regular file.
    [[nodiscard]] std::uint64_t size() const { return isRegular() ? status_.size : 0; }
    // Whether the file's content may have changed since it was opened: its size or its
    // modification time moved. A change of its other metadata alone (mode, links) does not
    // count.
    [[nodiscard]] bool changedSinceOpened() const;
    [[nodiscard]] const FileStatus& status() const { return status_; }
    [[nodiscard]] NativeFile file() const { return file_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    NativeFile file_;
    std::string path_;
    FileStatus status_;
};

// For a process that ends when its run does (recpack and recpack-inspect themselves, not a test
// or a fuzzer that runs them in-process): its inputs are left to the exit to close.
void leaveInputClosesToExit();

}  // namespace recpack

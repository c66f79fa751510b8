// An input file open for reading, with the status it had when it was opened. Used by the
// packers and by recpack-inspect; every failure ends the run through fatalError, naming the
// path as the user gave it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace recpack {

class InputFile {
  public:
    // status is the file's fstat at opening; it is kept, so the file is never asked twice.
    InputFile(int fd, std::string_view path, const struct stat& status)
        : fd_(fd), path_(path), status_(status)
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

    [[nodiscard]] bool isRegular() const { return S_ISREG(status_.st_mode); }
    // A pipe or a socket: read once, with no size known before its end.
    [[nodiscard]] bool isStream() const { return S_ISFIFO(status_.st_mode) || S_ISSOCK(status_.st_mode); }
    // The size stated when the file was opened; 0 for anything but a regular file.
    [[nodiscard]] std::uint64_t size() const;
    // Whether the file's content may have changed since it was opened: its size or its
    // modification time moved. A change of its other metadata alone (mode, links) does not
    // count.
    [[nodiscard]] bool changedSinceOpened() const;
    // Whether both are one file: the same file system object, or the same device.
    [[nodiscard]] bool isSameFileAs(const struct stat& other) const;
    [[nodiscard]] const struct stat& status() const { return status_; }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
    struct stat status_;
};

}  // namespace recpack

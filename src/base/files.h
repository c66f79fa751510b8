// The packers' and recpack-inspect's files: opening the output and the input with their
// failure messages, the same-file guard, and the promise that a run which does not finish
// leaves its output empty. Every failure ends the run through fatalError, naming the path as
// the user gave it.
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
    // Whether the file's size, modification time or change time now differ from those it had
    // when it was opened.
    [[nodiscard]] bool changedSinceOpened() const;
    [[nodiscard]] const struct stat& status() const { return status_; }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
    struct stat status_;
};

// A regular output file is written in place, under an exclusive lock, and given its final
// size when it is finished; until then, any way the run ends (an error, SIGINT, SIGTERM,
// SIGHUP) leaves it empty. Other outputs (pipes, terminals, devices) are simply written.
class OutputFile {
  public:
    OutputFile(int fd, std::string_view path, const struct stat& status);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Empties an unfinished regular output, unless it was left alone.
    ~OutputFile();

    // Writes every byte or ends the run.
    void write(std::string_view bytes);
    // Counts bytes that were written through fd() by other means.
    void wrote(std::uint64_t count) { written_ += count; }
    // Cuts the file to what this run wrote, then closes it; a failure ends the run.
    void finish();
    // Leaves the file as it is, whatever happens next: it turned out to be the user's input.
    void leaveAlone();

    [[nodiscard]] bool isRegular() const { return regular_; }
    [[nodiscard]] const struct stat& status() const { return status_; }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
    struct stat status_;
    bool regular_;
    std::uint64_t written_ = 0;
};

// How an input is opened. An input that is to be measured must not hang the run when it is a
// named pipe with no writer: it is opened without waiting, and refused by its caller.
enum class InputUse { stream, measure };

// Opens the output without emptying it; a regular file is locked for the run.
OutputFile openOutputFile(std::string_view path);
// Opens the file for reading at its first byte; a directory counts as a file that can't be
// opened. Until the input is open, a failure leaves the output empty.
InputFile openInputFile(std::string_view path, InputUse use = InputUse::stream);

// Ends the run, leaving the output untouched, when the two open files are one regular file
// (by device and inode, whatever names or links led to it).
void refuseSameFile(const InputFile& input, OutputFile& output);

// Whether the output is the very file that standard output is writing to.
bool isStandardOutput(const OutputFile& output);

// True when the input has no byte left.
bool atEnd(InputFile& input);

}  // namespace recpack

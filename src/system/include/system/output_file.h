// The output file of a run, written so that a build can trust what it finds at the output's
// path however the run ends: the previous file untouched, nothing, or the whole new record.
// Used by the packers and by recpack-inspect's extraction, one output per process.
#pragma once

#include "system/native_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace recpack {

// A regular output is written under a temporary name of this run's own, beside the file it
// stands for, private until whole, and only then put at the output's path: a run killed on
// the way, SIGKILL included, leaves the previous file, nothing, or the whole record, never a
// prefix of one. The file found at the path keeps its inode where it has one name and no one
// else writes it; its other names, and a file that another program holds locked or that
// changed since it was opened, keep what they hold. Where the folder refuses new names, the
// file is emptied and written in place under a lock instead, so a kill there leaves a prefix
// of the record at most.
//
// A run that does not finish, whatever ends it through recpack's code or by a catchable
// signal, leaves an empty file at the path, dated 1970-01-01 00:00:00 UTC, so that every build
// tool takes it as out of date, and says so on standard error where the date does not hold;
// where another run has put its record at the path meanwhile, that record stays. Pipes,
// terminals and devices are simply written.
//
// One output per process: the signal handlers that empty an unfinished output know only one.
class OutputFile {
  public:
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An unfinished regular output is left as a failed run leaves it (see above), unless it
    // was left alone.
    ~OutputFile();

    // Makes the output ready for its first byte: takes the file over, or waits for the lock on
    // a file written in place. Every way of writing calls it first; a failure ends the run.
    void beginWriting();
    // The descriptor to write to by other means than write(), such as the kernel's copy, once
    // beginWriting() was called. Whatever is written through it counts: finish() cuts the
    // file at the file offset.
    [[nodiscard]] NativeFile handle() const { return fd_; }
    // Writes every byte or ends the run.
    void write(std::string_view bytes);
    // Goes back to the first byte, to write the record again; only a regular output can.
    void startOver();
    [[nodiscard]] bool canStartOver() const { return regular_; }
    // Cuts the file at the bytes this run wrote, closes it and only then puts it at its path.
    // A failure ends the run and leaves the output as an unfinished run does; on Windows an
    // output that another program holds open, which cannot be replaced, stays as it was.
    void finish();
    // Leaves the file as it is, whatever happens next: it turned out to be the user's input.
    void leaveAlone();

    [[nodiscard]] bool isRegular() const { return regular_; }
    // The file found at the path when the output was opened (or the new one made for it).
    [[nodiscard]] const FileStatus& status() const { return status_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    friend OutputFile openOutputFile(std::string_view path);
    friend OutputFile adoptOutputFile(NativeFile file, std::string_view path, const FileStatus& status);
    // How one system writes the output: its route, its phase, its names.
    struct SystemState;
    OutputFile(NativeFile file, std::string_view path, const FileStatus& status, std::unique_ptr<SystemState> system);

    NativeFile fd_;
    std::string path_;
    FileStatus status_;
    bool regular_;
    std::unique_ptr<SystemState> system_;
};

// For a process that ends when its run does (recpack itself; not a test or a fuzzer that runs
// it in-process, whose own handlers must come back): the signal handlers that guard an output
// stay set once it is finished, disarmed, so that a signal then does what it did before,
// instead of being put back one system call each, which is 1.5% of a small run.
void keepOutputSignalHandlersUntilExit();

// Opens the output without changing it yet. A failure ends the run with the for-output
// message, leaving the path as it was.
OutputFile openOutputFile(std::string_view path);

// Takes over a file that the caller opened: a regular file is written where it stands, from
// its offset, and left empty and dated 1970 unless finished; anything else is a stream.
OutputFile adoptOutputFile(NativeFile file, std::string_view path, const FileStatus& status);

}  // namespace recpack

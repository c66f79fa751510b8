// The output file of a run, written so that a build can trust what it finds at the output's
// path however the run ends: the previous file untouched, nothing, or the whole new record.
// Used by the packers and by recpack-inspect's extraction, one output per process.
#pragma once

#include "system/native_file.h"

#include <memory>
#include <string>
#include <string_view>

namespace recpack {

// The contract, on every system:
// - A regular output is written under a temporary name of this run's own, beside the file it
//   stands for, private until whole, and only then put at the output's path: a run killed on
//   the way, SIGKILL included, leaves the previous file, nothing, or the whole record, never a
//   prefix of one. Where another program holds the file found at the path, or it changed since
//   it was opened, that file keeps what it holds.
// - A run that does not finish, whatever ends it through recpack's code or by a catchable
//   signal or console event, leaves an empty file at the path, dated 1970-01-01 00:00:00 UTC,
//   so that every build tool takes it as out of date, and says so on standard error where the
//   date does not hold; where another run has put its record at the path meanwhile, that
//   record stays. What it leaves has the mode of the file found or of a new output.
// - Pipes, terminals and devices are simply written.
// - One output per process: the handlers that empty an unfinished output know only one.
//
// What differs on Windows:
// - the output always becomes a new file (its other names keep the old record, and it takes
//   its folder's permissions); on POSIX a file with one name keeps its inode;
// - there is no in-place route: on POSIX, where the folder refuses new names, the file is
//   emptied and written in place under a lock, so a kill there leaves a prefix at most;
// - Ctrl+C, Ctrl+Break and closing the console take the place of the signals, and a move over
//   an output that another program holds open is tried for 3 seconds.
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
    [[nodiscard]] NativeFile handle() const;
    // Writes every byte or ends the run.
    void write(std::string_view bytes);
    // Goes back to the first byte, to write the record again; only a regular output can.
    void startOver();
    // Cuts the file at the bytes this run wrote, closes it and only then puts it at its path.
    // A failure ends the run and leaves the output as an unfinished run does; on Windows an
    // output that another program holds open, which cannot be replaced, stays as it was.
    void finish();
    // Leaves the file as it is, whatever happens next: it turned out to be the user's input.
    void leaveAlone();

    // A regular file, which can start over; not a pipe, a terminal or a device.
    [[nodiscard]] bool isRegular() const { return status_.kind == FileKind::regular; }
    // The file found at the path when the output was opened (or the new one made for it).
    [[nodiscard]] const FileStatus& status() const { return status_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    friend OutputFile openOutputFile(std::string_view path);
    friend OutputFile adoptOutputFile(NativeFile file, std::string_view path, const FileStatus& status);
    // How one system writes the output: its stage, its file, its names.
    struct SystemState;
    OutputFile(std::string_view path, const FileStatus& status, std::unique_ptr<SystemState> system);

    std::string path_;
    FileStatus status_;
    std::unique_ptr<SystemState> system_;
};

// Opens the output without changing it yet. A failure ends the run with the for-output
// message, leaving the path as it was.
OutputFile openOutputFile(std::string_view path);

// For a process that ends when its run does (recpack itself; not a test or a fuzzer that runs
// it in-process, whose own handlers must come back): the signal handlers that guard an output
// stay set once it is finished, disarmed, so that a signal then does what it did before, and
// what the finished output still holds open is left to the exit.
void keepOutputSignalHandlersUntilExit();

}  // namespace recpack

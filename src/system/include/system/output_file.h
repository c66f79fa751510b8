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
// stands for: before its first byte, an existing file with one name is renamed away to it (so
// its permissions stay), a file with several names is replaced by a new file (so its other
// names keep the old record), and a new output is created there. finish() closes it and only
// then renames it to the output's path. A run killed on the way, SIGKILL included, thus
// leaves the previous file, nothing, or the whole record, never a prefix of one. Where the
// folder refuses new names, the file is written in place under a lock instead.
//
// A run that does not finish, whatever ends it through recpack's code or by a catchable
// signal, leaves an empty file at the path, dated 1970-01-01 00:00:00 UTC, so that every build
// tool takes it as out of date; where another run has put its record at the path meanwhile,
// that record stays. Pipes, terminals and devices are simply written.
//
// One output per process: the signal handlers that empty an unfinished output know only one.
class OutputFile {
  public:
    enum class Kind {
        stream,   // not a regular file: written as it is
        regular,  // a file that is written elsewhere and put in place, or written under a lock
    };
    // Where a regular output stands.
    enum class Stage {
        opened,     // the file found at the path (or a new one), not changed yet
        takenAway,  // written under this run's temporary name
        inPlace,    // written where it stands, under a lock
        published,  // finished and at its path
        leftAlone,  // never touched again: a stream, or the user's own input
    };

    // Takes over an open descriptor of a file that stood at the path (or of a new file under
    // its temporary name, with stage takenAway). realPath is the path of the file itself, a
    // symbolic link resolved.
    OutputFile(NativeFile file, std::string_view path, const FileStatus& status, Kind kind, Stage stage,
               std::string realPath = {}, std::string temporaryPath = {});
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An unfinished regular output is left empty and dated 1970, unless it was left alone.
    ~OutputFile();

    // Makes the output ready for its first byte: takes the file away, or waits for the lock on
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
    [[nodiscard]] bool canStartOver() const { return kind_ == Kind::regular; }
    // Cuts the file at the bytes this run wrote, closes it and only then puts it at its path;
    // a failure ends the run and leaves the output as an unfinished run does.
    void finish();
    // Leaves the file as it is, whatever happens next: it turned out to be the user's input.
    void leaveAlone();

    [[nodiscard]] bool isRegular() const { return kind_ == Kind::regular; }
    [[nodiscard]] Stage stage() const { return stage_; }
    // The file found at the path when the output was opened (or the new one made for it).
    [[nodiscard]] const FileStatus& status() const { return status_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    friend OutputFile openOutputFile(std::string_view path);
    // Moves to a stage; the signal guard follows.
    void enter(Stage stage);

    // What this system's code keeps of the output besides.
    struct SystemState;

    NativeFile fd_;
    std::string path_;
    FileStatus status_;
    Kind kind_;
    Stage stage_;
    std::string realPath_;
    std::string temporaryPath_;
    // Whether the file under the temporary name is new while a file stands at the path.
    bool besideAFile_ = false;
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

}  // namespace recpack

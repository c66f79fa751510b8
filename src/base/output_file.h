// The output file of a run, written so that a build can trust what it finds at the output's
// path however the run ends: the previous file untouched, nothing, or the whole new record.
// Used by the packers and by recpack-inspect's extraction, one output per process.
#pragma once

#include "base/native_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace recpack {

// A regular output is written under a temporary name beside it: before the first byte, the
// existing file is renamed away (so hard links and its permissions stay with it) or a new file
// is created, and finish() renames it to the output's path. A run killed on the way, SIGKILL
// included, thus leaves the path empty of any file, never a prefix of a record. Where the
// folder may not be written, the file is written in place under a lock instead.
//
// A run that does not finish, whatever ends it through recpack's code or by a catchable
// signal, leaves an empty file at the path, dated 1970-01-01 00:00:00 UTC, so that every build
// tool takes it as out of date. Pipes, terminals and devices are simply written.
//
// One output per process: the signal handlers that empty an unfinished output know only one.
class OutputFile {
  public:
    // How the bytes reach the output's path.
    enum class Route {
        stream,          // not a regular file: written as it is
        renamedAway,     // an existing file, to be renamed away before its first byte
        created,         // a new file under the temporary name
        inPlace,         // an existing file in a folder that may not be written, under a lock
    };

    // Takes over an open descriptor. realPath is the path of the file itself (a symbolic link
    // resolved); temporaryPath is where it is written when the route renames.
    OutputFile(NativeFile file, std::string_view path, const FileStatus& status, Route route,
               std::string realPath = {}, std::string temporaryPath = {});
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An unfinished regular output is left empty and dated 1970, unless it was left alone.
    ~OutputFile();

    // Writes every byte or ends the run.
    void write(std::string_view bytes);
    // The descriptor to write to by other means than write(), such as the kernel's copy.
    // Whatever is written through it counts: finish() cuts the file at the file offset.
    NativeFile descriptorForWriting();
    // Goes back to the first byte, to write the record again; only a regular output can.
    void startOver();
    [[nodiscard]] bool canStartOver() const { return route_ != Route::stream; }
    // Cuts the file at the bytes this run wrote, closes it and puts it at its path; a failure
    // ends the run and leaves the output as an unfinished run does.
    void finish();
    // Leaves the file as it is, whatever happens next: it turned out to be the user's input.
    void leaveAlone();
    // Writes the file where it stands, once other programs' locks on it are gone (POSIX only:
    // on Windows the output is always written under its temporary name).
    void writeInPlace();

    [[nodiscard]] bool isRegular() const { return route_ != Route::stream; }
    [[nodiscard]] const FileStatus& status() const { return status_; }
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    void takeTheFileAway();
    [[nodiscard]] bool movedThisFile() const;
    void leaveEmptyAndOld();

    NativeFile fd_;
    std::string path_;
    FileStatus status_;
    Route route_;
    std::string realPath_;
    std::string temporaryPath_;
    bool takenAway_ = false;
};

// Opens the output without changing it yet. A failure ends the run with the for-output
// message, leaving the path as it was.
OutputFile openOutputFile(std::string_view path);

}  // namespace recpack

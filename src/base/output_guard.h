// What a signal does to the run's unfinished output: it leaves it empty and dated 1970, puts
// it back at its path when it was being written under a temporary name, then ends the process
// as the signal would have. Used by the output file only.
#pragma once

#include <string>

namespace recpack {

// Arms the guard for the output open on fd. Signals that the parent set to be ignored stay
// ignored.
void guardOutput(int fd, const std::string& temporaryPath, const std::string& realPath);
// The output is now written under its temporary name (or, with false, no longer).
void guardRenaming(bool renamingNow);
// The output moved to another descriptor.
void guardDescriptor(int fd);
void unguardOutput();

// Leaves the open file empty, its modification time at 1970-01-01 00:00:00 UTC.
void emptyAndDate(int fd);
// The same, for a file named by its path.
void emptyAndDate(const std::string& path);

}  // namespace recpack

// The system calls through which the POSIX output file changes files and names, and the clock
// of its bounded wait: one table, which a test replaces entry by entry to fail the Nth call or
// to run another run's step between two calls. Every name operation is relative to the
// output's folder, held open as a descriptor. All entries but the clock's are safe in a signal
// handler.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>

namespace recpack {

struct OutputCalls {
    // openat(2).
    int (*open)(int folder, const char* name, int flags, mode_t mode);
    // The two of renames.h.
    int (*renameWithoutReplacing)(int folder, const char* from, const char* to);
    int (*exchange)(int folder, const char* first, const char* second);
    // linkat, renameat (which replaces) and unlinkat, within the folder.
    int (*link)(int folder, const char* from, const char* to);
    int (*rename)(int folder, const char* from, const char* to);
    int (*unlink)(int folder, const char* name);
    int (*close)(int fd);
    int (*truncate)(int fd, off_t length);
    // futimens(2).
    int (*setTimes)(int fd, const struct timespec* times);
    int (*changeMode)(int fd, mode_t mode);
    // flock(2).
    int (*lock)(int fd, int operation);
    int (*status)(int fd, struct stat* status);
    // fstatat(2), not following a symbolic link.
    int (*statusAt)(int folder, const char* name, struct stat* status);
    // A steady clock, and a pause of the bounded wait for a lock.
    std::int64_t (*milliseconds)();
    void (*pause)(std::int64_t milliseconds);
};

// The calls the output file makes; tests replace entries and put the table back.
extern OutputCalls outputCalls;

// The system's own calls, as the table holds them at the start.
const OutputCalls& systemOutputCalls();

}  // namespace recpack

// The system calls through which the POSIX output file changes files and names, and the clock
// of its bounded wait: one table, which a test replaces entry by entry to fail the Nth call or
// to run another run's step between two calls. Every name operation is relative to the
// output's folder, held open as a descriptor. All entries but the clock's are safe in a signal
// handler.
//
// The rule: every call of the output code whose failure can change what stays at the path
// goes through this table (the opens of the output and of its folder, every close, look,
// lock, cut, date, mode, owner, seek and name change), so that a test that fails each call in
// turn meets them all. tests/output_calls_test.sh fails where the output code calls one of
// them directly. The entries after the clock's have the system's calls as their defaults, so
// that a table written out entry by entry up to the clock's still holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace recpack {

// fcntl(2) with one integer argument.
int controlFile(int fd, int command, int argument);

struct OutputCalls {
    // openat(2); the folder itself is opened with AT_FDCWD.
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
    // fchown(2).
    int (*changeOwner)(int fd, uid_t owner, gid_t group) = ::fchown;
    // fcntl(2) with an integer argument (F_DUPFD_CLOEXEC, F_SETFL).
    int (*control)(int fd, int command, int argument) = controlFile;
    // lseek(2).
    off_t (*seek)(int fd, off_t offset, int whence) = ::lseek;
    // write(2), of the record's bytes.
    ssize_t (*write)(int fd, const void* bytes, std::size_t size) = ::write;
    // readlink(2) and realpath(3), which lead an output through symbolic links to its folder.
    ssize_t (*readLink)(const char* path, char* buffer, std::size_t size) = ::readlink;
    char* (*resolve)(const char* path, char* resolved) = ::realpath;
};

// The calls the output file makes; tests replace entries and put the table back.
extern OutputCalls outputCalls;

// The system's own calls, as the table holds them at the start.
const OutputCalls& systemOutputCalls();

}  // namespace recpack

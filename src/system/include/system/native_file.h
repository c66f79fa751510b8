// What the file layer knows of an open file, the same on every system: its handle (a POSIX
// descriptor or a Win32 handle) and its status at opening.
#pragma once

#include <cstdint>

namespace recpack {

// An open file of the system; kNoFile when there is none.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

enum class FileKind { regular, directory, pipe, socket, characterDevice, blockDevice, other };

struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;  // of a regular file
    // The file itself, whatever path or link led to it: device and inode, or volume serial
    // number and file index.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t device = 0;  // the device that a device file stands for
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t links = 0;  // the names the file has
};

// Whether both are one file: the same file system object, or the same block device.
inline bool isSameFile(const FileStatus& a, const FileStatus& b)
{
    if (a.kind == FileKind::blockDevice && b.kind == FileKind::blockDevice) {
        return a.device == b.device;
    }
    return a.volume == b.volume && a.index == b.index;
}

// The status of an open file; a failure gives a status of kind other.
FileStatus statusOf(NativeFile file);

// Closes a file that was only read.
void closeFile(NativeFile file);

}  // namespace recpack

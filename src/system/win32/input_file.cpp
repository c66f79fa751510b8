// The Windows side of the input file and of a file's status.
#include "system/input_file.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "system/error_text.h"
#include "system/win32_files.h"

#include <windows.h>

#include <utility>

namespace recpack {

// Character devices and pipes return with only their kind set; disk handles go on to the file
// information; any other type, or a failed query, returns the default status.
FileStatus statusOf(NativeFile file)
{
    const HANDLE handle = handleOf(file);
    FileStatus status;
    switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
        status.kind = FileKind::characterDevice;
        return status;
    case FILE_TYPE_PIPE:
        status.kind = FileKind::pipe;
        return status;
    case FILE_TYPE_DISK:
        break;
    default:
        return status;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
        return status;
    }
    status.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                                 : FileKind::regular;
    // Joins the two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301.
    status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    status.volume = information.dwVolumeSerialNumber;
    status.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    const std::int64_t written =
        static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                  information.ftLastWriteTime.dwLowDateTime);
    // FILETIME counts 100-nanosecond units; subtracting kFileTimeOf1970 and multiplying by 100
    // gives nanoseconds since 1970.
    status.modifiedNanoseconds = (written - kFileTimeOf1970) * 100;
    status.links = information.nNumberOfLinks;
    return status;
}

void closeFile(NativeFile file)
{
    ::CloseHandle(handleOf(file));
}

std::size_t InputFile::read(void* buffer, std::size_t size)
{
    // ReadFile takes a DWORD count, so a request is capped at 2^30 bytes; a larger request gets a
    // shorter read, which callers such as readAt repeat.
    const DWORD want = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
    DWORD got = 0;
    if (::ReadFile(handleOf(file_), buffer, want, &got, nullptr) == 0) {
        // The writer of a pipe has gone: that is the input's end.
        if (::GetLastError() == ERROR_BROKEN_PIPE) {
            return 0;
        }
        fatalError(messages::cannotRead(path_, lastErrorText()));
    }
    return got;
}

// Saves the current position, reads from offset until size bytes are filled or the input ends,
// then restores the position, so sequential reads go on where they were; near the end it returns
// fewer than size.
std::size_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size)
{
    LARGE_INTEGER here{};
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    if (::SetFilePointerEx(handleOf(file_), LARGE_INTEGER{}, &here, FILE_CURRENT) == 0 ||
        ::SetFilePointerEx(handleOf(file_), target, nullptr, FILE_BEGIN) == 0) {
        fatalError(messages::cannotRead(path_, lastErrorText()));
    }
    auto* next = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t got = read(next + filled, size - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    (void)::SetFilePointerEx(handleOf(file_), here, nullptr, FILE_BEGIN);
    return filled;
}

void InputFile::seek(std::uint64_t offset)
{
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(offset);
    // Moves to an absolute offset from the file's start; any failure ends the run with a read
    // error.
    if (::SetFilePointerEx(handleOf(file_), target, nullptr, FILE_BEGIN) == 0) {
        fatalError(messages::cannotRead(path_, lastErrorText()));
    }
}

}  // namespace recpack

// The Windows side of opening files and naming standard output.
#include "system/files.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/wide_text.h"
#include "system/device_names.h"
#include "system/error_text.h"

#include <string>

#include <windows.h>

namespace recpack {

InputFile openInputFile(std::string_view path, InputUse /*use*/)
{
    if (path.empty()) {
        fatalError(messages::cannotOpenForInput(path));
    }
    // A path whose stem names a device, as namesADeviceByItsStem judges it, is refused before
    // CreateFileW could open that device.
    if (namesADeviceByItsStem(path)) {
        fatalError(messages::deviceName(path));
    }
    // Others may read, write and rename the file meanwhile, as on POSIX; a change is noticed.
    const HANDLE handle =
        ::CreateFileW(widePathOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fatalError(messages::cannotOpenForInput(path));
    }
    const auto file = reinterpret_cast<NativeFile>(handle);
    const FileStatus status = statusOf(file);
    // Directories, and handles that statusOf reports as other, are closed before the error, so the
    // run never reads them as input.
    if (status.kind == FileKind::other || status.kind == FileKind::directory) {
        ::CloseHandle(handle);
        fatalError(messages::cannotOpenForInput(path));
    }
    return {file, path, status};
}

// Duplicates the standard input handle with the same access, so the returned InputFile holds a
// handle of its own that it can close without closing the process's standard input.
InputFile openStandardInput(std::string_view path)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_INPUT_HANDLE), ::GetCurrentProcess(),
                          &handle, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        fatalError(messages::cannotOpenForInput(path));
    }
    const auto file = reinterpret_cast<NativeFile>(handle);
    return {file, path, statusOf(file)};
}

// Copies what remains of the stream into a temporary file that Windows deletes once its last
// handle closes, and returns that file rewound to its start, so its bytes can be read again and at
// offsets.
InputFile spoolToTemporaryFile(InputFile& stream)
{
    std::wstring folder(MAX_PATH + 1, L'\0');
    // GetTempPathW returns the length it wrote without the null, or 0 on failure; the resize trims
    // to that length, and on failure the empty folder skips naming and creation.
    folder.resize(::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()));
    std::wstring name(MAX_PATH + 1, L'\0');
    HANDLE handle = INVALID_HANDLE_VALUE;
    // With a unique value of 0, GetTempFileNameW creates an empty file under the generated name;
    // CREATE_ALWAYS then opens over it with delete-on-close.
    if (!folder.empty() && ::GetTempFileNameW(folder.c_str(), L"rec", 0, name.data()) != 0) {
        handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        fatalError(messages::cannotSpool(stream.path(), lastErrorText()));
    }
    std::string buffer(std::size_t{64} * 1024, '\0');
    // The loop ends when read returns 0, at the end of the input or when a pipe's writer has gone.
    for (std::size_t count = stream.read(buffer.data(), buffer.size()); count > 0;
         count = stream.read(buffer.data(), buffer.size())) {
        DWORD written = 0;
        // WriteFile may write fewer bytes than asked, so done advances by written until the whole
        // chunk is out.
        for (std::size_t done = 0; done < count; done += written) {
            if (::WriteFile(handle, buffer.data() + done, static_cast<DWORD>(count - done), &written,
                            nullptr) == 0) {
                // The error text is taken before CloseHandle, which could change the last error.
                const std::string reason = lastErrorText();
                ::CloseHandle(handle);
                fatalError(messages::cannotSpool(stream.path(), reason));
            }
        }
    }
    LARGE_INTEGER start{};
    ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
    const auto file = reinterpret_cast<NativeFile>(handle);
    return {file, stream.path(), statusOf(file)};
}

// Opens the path with no access rights, only to learn which file it is, then compares it with
// standard output; only regular files on both sides can match, so a pipe or console never does.
bool namesStandardOutput(std::string_view path)
{
    const HANDLE named = ::CreateFileW(widePathOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FileStatus namedStatus = statusOf(reinterpret_cast<NativeFile>(named));
    ::CloseHandle(named);
    const FileStatus standardOutput = statusOf(reinterpret_cast<NativeFile>(::GetStdHandle(STD_OUTPUT_HANDLE)));
    return namedStatus.kind == FileKind::regular && standardOutput.kind == FileKind::regular &&
           isSameFile(namedStatus, standardOutput);
}

bool pathLeadsTo(std::string_view path, const FileStatus& file)
{
    const HANDLE named =
        ::CreateFileW(widePathOf(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FileStatus namedStatus = statusOf(reinterpret_cast<NativeFile>(named));
    ::CloseHandle(named);
    // The file names the given one only where both kinds agree, are regular or block device, and
    // isSameFile finds the same file.
    return namedStatus.kind == file.kind &&
           (file.kind == FileKind::regular || file.kind == FileKind::blockDevice) &&
           isSameFile(namedStatus, file);
}

}  // namespace recpack

// The Windows side of opening files and naming standard output.
#include "system/files.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/wide_text.h"
#include "system/device_names.h"

#include <windows.h>

namespace recpack {

InputFile openInputFile(std::string_view path, InputUse /*use*/)
{
    if (path.empty()) {
        fatalError(messages::cannotOpenForInput(path));
    }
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
    if (status.kind == FileKind::other || status.kind == FileKind::directory) {
        ::CloseHandle(handle);
        fatalError(messages::cannotOpenForInput(path));
    }
    return {file, path, status};
}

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
    return namedStatus.kind == file.kind &&
           (file.kind == FileKind::regular || file.kind == FileKind::blockDevice) &&
           isSameFile(namedStatus, file);
}

}  // namespace recpack

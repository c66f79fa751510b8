// The Windows side of the output file. A regular output is written under a temporary name in
// its folder and moved over the output's path when it is whole (MoveFileExW), so a run that is
// killed leaves the previous file or nothing. Unlike on POSIX the output becomes a new file:
// hard links to the old one keep the old bytes, and the new file takes its folder's
// permissions. Ctrl+C, Ctrl+Break and closing the console leave the output empty and dated
// 1970, as SIGINT, SIGTERM and SIGHUP do on POSIX.
#include "base/output_file.h"

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/wide_text.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace recpack {
namespace {

// How long a move over the output is tried again while another program holds the output open.
constexpr auto kReplaceWait = std::chrono::seconds(3);
constexpr auto kReplacePoll = std::chrono::milliseconds(10);

// 1970-01-01 00:00:00 UTC as a FILETIME.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000;

HANDLE handleOf(NativeFile file)
{
    return reinterpret_cast<HANDLE>(file);
}

[[noreturn]] void cannotOpen(std::string_view path)
{
    fatalError(messages::cannotOpenForOutput(path));
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string temporaryPathFor(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') {
        slash = 1;
    }
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string ending = ".recpack-" + std::to_string(::GetCurrentProcessId()) + ".tmp";
    return folder + "." + name.substr(0, 255 - 1 - ending.size()) + ending;
}

// Empties the file and dates it 1970, through its open handle.
void emptyAndDate(HANDLE handle)
{
    LARGE_INTEGER start{};
    (void)::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
    (void)::SetEndOfFile(handle);
    FILETIME epoch{};
    epoch.dwLowDateTime = static_cast<DWORD>(kFileTimeOf1970 & 0xFFFFFFFFU);
    epoch.dwHighDateTime = static_cast<DWORD>(kFileTimeOf1970 >> 32);
    (void)::SetFileTime(handle, nullptr, nullptr, &epoch);
}

bool replace(const std::wstring& from, const std::wstring& to)
{
    const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
    while (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kReplacePoll);
    }
    return true;
}

// The one unfinished output that a console event must leave empty.
struct Guarded {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    std::wstring real;
};
Guarded guarded;
CRITICAL_SECTION guardLock;
bool handlerInstalled = false;

BOOL WINAPI leaveOutputAndEnd(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    ::EnterCriticalSection(&guardLock);
    if (guarded.handle != INVALID_HANDLE_VALUE) {
        emptyAndDate(guarded.handle);
        ::CloseHandle(guarded.handle);
        (void)::MoveFileExW(guarded.temporary.c_str(), guarded.real.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // The exit code of a process ended by Ctrl+C.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void guard(HANDLE handle, const std::string& temporary, const std::string& real)
{
    if (!handlerInstalled) {
        ::InitializeCriticalSection(&guardLock);
        (void)::SetConsoleCtrlHandler(leaveOutputAndEnd, TRUE);
        handlerInstalled = true;
    }
    ::EnterCriticalSection(&guardLock);
    guarded = {handle, widePathOf(temporary), widePathOf(real)};
    ::LeaveCriticalSection(&guardLock);
}

void unguard()
{
    if (handlerInstalled) {
        ::EnterCriticalSection(&guardLock);
        guarded = {};
        ::LeaveCriticalSection(&guardLock);
    }
}

}  // namespace

OutputFile::OutputFile(NativeFile file, std::string_view path, const FileStatus& status, Route route,
                       std::string realPath, std::string temporaryPath)
    : fd_(file), path_(path), status_(status), route_(route), realPath_(std::move(realPath)),
      temporaryPath_(std::move(temporaryPath))
{
    if (route_ != Route::stream) {
        takenAway_ = true;
        guard(handleOf(fd_), temporaryPath_, realPath_);
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, kNoFile)), path_(std::move(other.path_)), status_(other.status_),
      route_(other.route_), realPath_(std::move(other.realPath_)),
      temporaryPath_(std::move(other.temporaryPath_)), takenAway_(other.takenAway_)
{
}

OutputFile::~OutputFile()
{
    if (fd_ == kNoFile) {
        return;
    }
    if (route_ == Route::stream) {
        ::CloseHandle(handleOf(fd_));
        return;
    }
    unguard();
    leaveEmptyAndOld();
}

// An unfinished output: the path gets an empty file dated 1970, or, when the run turned out to
// be writing its own input, stays as it was.
void OutputFile::leaveEmptyAndOld()
{
    const HANDLE handle = handleOf(std::exchange(fd_, kNoFile));
    if (takenAway_) {
        emptyAndDate(handle);
        ::CloseHandle(handle);
        if (!replace(widePathOf(temporaryPath_), widePathOf(realPath_))) {
            (void)::DeleteFileW(widePathOf(temporaryPath_).c_str());
        }
    } else {
        ::CloseHandle(handle);
        (void)::DeleteFileW(widePathOf(temporaryPath_).c_str());
    }
}

NativeFile OutputFile::descriptorForWriting()
{
    return fd_;
}

void OutputFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (::WriteFile(handleOf(fd_), bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            fatalError(messages::cannotWrite(path_));
        }
        bytes.remove_prefix(written);
    }
}

void OutputFile::startOver()
{
    if (::SetFilePointerEx(handleOf(fd_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0) {
        fatalError(messages::cannotWrite(path_));
    }
}

void OutputFile::finish()
{
    if (route_ == Route::stream) {
        if (::CloseHandle(handleOf(std::exchange(fd_, kNoFile))) == 0) {
            fatalError(messages::cannotWrite(path_));
        }
        return;
    }
    if (::SetEndOfFile(handleOf(fd_)) == 0) {
        fatalError(messages::cannotWrite(path_));
    }
    unguard();
    const HANDLE handle = handleOf(std::exchange(fd_, kNoFile));
    if (::CloseHandle(handle) == 0) {
        (void)::DeleteFileW(widePathOf(temporaryPath_).c_str());
        fatalError(messages::cannotWrite(path_));
    }
    if (!replace(widePathOf(temporaryPath_), widePathOf(realPath_))) {
        const DWORD error = ::GetLastError();
        (void)::DeleteFileW(widePathOf(temporaryPath_).c_str());
        fatalError(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? messages::outputLocked(path_)
                                                                                     : messages::cannotWrite(path_));
    }
}

void OutputFile::leaveAlone()
{
    takenAway_ = false;
    unguard();
}

OutputFile openOutputFile(std::string_view path)
{
    const std::string name(path);
    if (name.empty() || isSeparator(name.back())) {
        cannotOpen(path);
    }
    const std::wstring widePath = widePathOf(name);
    const HANDLE existing = ::CreateFileW(widePath.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FileStatus status;
    if (existing != INVALID_HANDLE_VALUE) {
        status = statusOf(reinterpret_cast<NativeFile>(existing));
        if (status.kind != FileKind::regular) {
            // A device or a pipe (NUL, CON, \\.\pipe\...) is written as it is.
            return {reinterpret_cast<NativeFile>(existing), path, status, OutputFile::Route::stream};
        }
        ::CloseHandle(existing);
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        cannotOpen(path);
    }
    const std::string temporaryPath = temporaryPathFor(name);
    const HANDLE created = ::CreateFileW(widePathOf(temporaryPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        cannotOpen(path);
    }
    if (status.kind != FileKind::regular) {
        status = statusOf(reinterpret_cast<NativeFile>(created));
    }
    return {reinterpret_cast<NativeFile>(created), path, status, OutputFile::Route::created, name, temporaryPath};
}

}  // namespace recpack

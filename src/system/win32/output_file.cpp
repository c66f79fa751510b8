// The Windows side of the output file. A regular output is written under a temporary name of
// this run's own in its folder and moved over the output's path once it is whole and closed
// (MoveFileExW), so a run that is killed leaves the previous file or nothing. Unlike on POSIX
// the output always becomes a new file: hard links to the old one keep the old bytes, and the
// new file takes its folder's permissions; and there is no in-place route.
//
// Ctrl+C, Ctrl+Break and closing the console leave the output empty and dated 1970, as SIGINT,
// SIGTERM and SIGHUP do on POSIX, and as a failure does; where another run has put its record
// at the path meanwhile, that record stays; a file found that Windows will not delete (mapped by
// another program) stays as it was, and the run says so. Windows runs the console handler on a
// thread of its own, so the handler first stops the writer: every step that changes the output
// holds one lock, which the handler takes and keeps until the process ends.
#include "system/output_file.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/standard_streams.h"
#include "run/wide_text.h"
#include "system/adopted_output.h"
#include "system/console_calls.h"
#include "system/device_names.h"
#include "system/error_text.h"
#include "system/output_ending.h"
#include "system/output_primitives_win32.h"
#include "system/output_stage.h"
#include "system/temporary_name.h"
#include "system/win32_files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace recpack {
namespace {

// How long a move over the output is tried again while another program holds the output open.
constexpr auto kReplaceWait = std::chrono::seconds(3);
constexpr auto kReplacePoll = std::chrono::milliseconds(10);
constexpr std::int64_t kReplaceWaitMilliseconds = 3000;
constexpr std::int64_t kReplacePollMilliseconds = 10;

[[noreturn]] void cannotOpen(std::string_view path)
{
    fatalError(messages::cannotOpenForOutput(path));
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string newTemporaryPath(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') {
        slash = 1;
    }
    if (slash == std::string::npos) {
        return temporaryPathFor("", path);
    }
    return temporaryPathFor(std::string_view(path).substr(0, slash + 1), std::string_view(path).substr(slash + 1));
}

// Creates a file of this run's own under a new temporary name beside path, passing over names
// that anything already stands at.
HANDLE createTemporary(const std::string& path, std::string& temporaryPath)
{
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') {
        slash = 1;
    }
    const std::string_view whole(path);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    HANDLE created = INVALID_HANDLE_VALUE;
    temporaryPath = createUnderNewName(whole.substr(0, nameStart), whole.substr(nameStart), [&](const std::string& candidate) {
        const std::wstring wide = widePathOf(candidate);
        created = consoleCalls.createNew(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) {
            return NameTry::created;
        }
        const DWORD error = ::GetLastError();
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES);
        return taken ? NameTry::taken : NameTry::refused;
    });
    return temporaryPath.empty() ? INVALID_HANDLE_VALUE : created;
}

// How emptyAndDate left a file.
enum class Emptied { no, undated, andDated };

// Empties the file and dates it 1970, through its open handle. Windows refuses to cut a file
// of which another program has a view mapped.
Emptied emptyAndDate(HANDLE handle)
{
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(handle) == 0) {
        return Emptied::no;
    }
    FILETIME epoch{};
    epoch.dwLowDateTime = static_cast<DWORD>(kFileTimeOf1970 & 0xFFFFFFFFU);
    epoch.dwHighDateTime = static_cast<DWORD>(kFileTimeOf1970 >> 32);
    return ::SetFileTime(handle, nullptr, nullptr, &epoch) != 0 ? Emptied::andDated : Emptied::undated;
}

bool replace(const std::wstring& from, const std::wstring& to)
{
    bool gaveUp = false;
    const bool moved = waitBounded(
        [&] {
            if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
                return true;
            }
            const DWORD error = ::GetLastError();
            gaveUp = error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION;
            return gaveUp;
        },
        kReplaceWaitMilliseconds, kReplacePollMilliseconds, systemWaitClock());
    return moved && !gaveUp;
}

// The name the kernel knows a path by, as widePathOf gives it (\\?\C:\..., \\server\...).
std::wstring kernelPathOf(const std::wstring& path)
{
    if (path.starts_with(L"\\\\?\\")) {
        return L"\\??\\" + path.substr(4);
    }
    if (path.starts_with(L"\\\\")) {
        return L"\\??\\UNC\\" + path.substr(2);
    }
    return L"\\??\\" + path;
}

// Gives the file open through handle a new name, replacing nothing.
bool renameByHandle(HANDLE handle, const std::wstring& to)
{
    const std::wstring name = kernelPathOf(to);
    std::wstring buffer(sizeof(FILE_RENAME_INFO) / sizeof(wchar_t) + name.size() + 1, L'\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    return ::SetFileInformationByHandle(handle, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size() * sizeof(wchar_t))) != 0;
}

// Whether what stands at the path is the file found there at the start, as it was then. A
// file system may give the number of a file that was replaced to the next file made (ext4 does,
// under Wine), so another run's record can bear the old file's index: it differs in size or
// date, as every record written since the start does.
bool isFileFoundAtStart(const FileStatus& standing, const FileStatus& found)
{
    return standing.kind == FileKind::regular && isSameFile(standing, found) && standing.size == found.size &&
           standing.modifiedNanoseconds == found.modifiedNanoseconds;
}

// What putAtPathOrRemove left at the path: the emptied file; not it (nothing, another run's
// record, or a file another program holds open, all as they were); or the file found, not
// emptied, or not put back as it was: a date that does not hold, to be said.
enum class Put { put, notPut, foundUndated };

// Whether the file found at the start stands at the path, as it was then.
bool foundStandsAt(const std::wstring& real, const FileStatus& found)
{
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE standing = ::CreateFileW(real.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (standing == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool stands = isFileFoundAtStart(statusOf(reinterpret_cast<NativeFile>(standing)), found);
    ::CloseHandle(standing);
    return stands;
}

bool setDeletion(HANDLE handle, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool setAttributes(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The read-only attribute of the file found, cleared so that it can be deleted (Windows
// deletes no read-only file) and given back where it is not.
struct ReadOnly {
    DWORD attributes = 0;
    bool cleared = false;
    [[nodiscard]] bool giveBack(HANDLE handle) const { return !cleared || setAttributes(handle, attributes); }
};

// Marks the file open through handle to be deleted once closed, clearing its read-only
// attribute for that where it has one and giving it back once marked, for the file's other
// names; false where Windows keeps it (another program has a view of it mapped), its attribute
// then to be given back.
bool markForDeletion(HANDLE handle, ReadOnly& readOnly)
{
    if (setDeletion(handle, true)) {
        return true;
    }
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0 ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    readOnly.attributes = basic.FileAttributes;
    if (!setAttributes(handle, basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        return false;
    }
    readOnly.cleared = true;
    if (!setDeletion(handle, true)) {
        return false;
    }
    if (readOnly.giveBack(handle)) {
        return true;
    }
    // Its other names would lose the attribute: it stays.
    (void)setDeletion(handle, false);
    return false;
}

// Gives the file found, moved aside through handle and not marked for deletion, its
// attributes and its path back; false where it keeps neither as it was.
bool putBack(HANDLE handle, const ReadOnly& readOnly, const std::wstring& real)
{
    const bool attributes = readOnly.giveBack(handle);
    return renameByHandle(handle, real) && attributes;
}

// Puts a failed run's emptied file at the path where that replaces nothing, or only the file
// that stood there when the run began (with replaceFound), whose other names keep it; otherwise the emptied file
// is removed, so that a record another run has finished meanwhile stays. The file found there
// is moved aside through a handle that was checked to be that file, so nothing else is moved,
// and marked for deletion before the emptied file takes the path: one that Windows keeps (a
// view of it mapped by another program) goes back to the path as it was, as a file another
// program holds open stays.
Put putAtPathOrRemove(const std::wstring& temporary, const std::string& realPath, const FileStatus& found,
                      bool replaceFound)
{
    const std::wstring real = widePathOf(realPath);
    const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
    bool undated = false;  // the file found kept at the path, or not put back as it was
    while (::MoveFileExW(temporary.c_str(), real.c_str(), 0) == 0) {
        DWORD error = ::GetLastError();
        if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && replaceFound) {
            constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
            const HANDLE standing =
                ::CreateFileW(real.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            error = ::GetLastError();
            if (standing != INVALID_HANDLE_VALUE) {
                const FileStatus status = statusOf(reinterpret_cast<NativeFile>(standing));
                if (!isFileFoundAtStart(status, found)) {
                    // Another run's record.
                    ::CloseHandle(standing);
                    break;
                }
                const std::wstring aside = widePathOf(newTemporaryPath(realPath));
                if (!aside.empty() && renameByHandle(standing, aside)) {
                    ReadOnly readOnly;
                    if (!markForDeletion(standing, readOnly)) {
                        // Kept by Windows: back to the path, and the emptied file goes.
                        (void)putBack(standing, readOnly, real);
                        ::CloseHandle(standing);
                        undated = true;
                        break;
                    }
                    const bool put = ::MoveFileExW(temporary.c_str(), real.c_str(), 0) != 0;
                    const DWORD putError = ::GetLastError();
                    if (put || putError == ERROR_ALREADY_EXISTS || putError == ERROR_FILE_EXISTS) {
                        // In place, or a newer record stands there, which replaced the old one
                        // just so: the old file goes as it is closed here.
                        ::CloseHandle(standing);
                        if (put) {
                            return Put::put;
                        }
                        break;
                    }
                    // The path refuses it for now: the file found goes back, as it was; where
                    // it cannot be kept from deletion, it goes, and the path stays free for the
                    // next try.
                    if (setDeletion(standing, false) && !putBack(standing, readOnly, real)) {
                        undated = true;
                    }
                    error = putError;
                } else {
                    error = ::GetLastError();
                }
                ::CloseHandle(standing);
            }
        }
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kReplacePoll);
    }
    // The run's own file, which nothing else holds.
    (void)::DeleteFileW(temporary.c_str());
    return undated ? Put::foundUndated : Put::notPut;
}

// Leaves a failed run's own file, open through file, empty and dated 1970 at the path, as
// putAtPathOrRemove puts it. Where the file cannot be emptied, the part of the record written
// stays out of the path: the file is removed, and a new empty one takes its place. Says so on
// standard error where the path is left without that date.
void leaveEmptyAtPath(HANDLE file, const std::wstring& temporary, const std::string& realPath,
                      const FileStatus& found, bool replaceFound)
{
    Emptied emptied = emptyAndDate(file);
    ::CloseHandle(file);
    std::wstring own = temporary;
    if (emptied == Emptied::no) {
        (void)::DeleteFileW(temporary.c_str());
        std::string freshPath;
        const HANDLE fresh = createTemporary(realPath, freshPath);
        if (fresh == INVALID_HANDLE_VALUE) {
            if (foundStandsAt(widePathOf(realPath), found)) {
                writeStandardError(messages::leftUndated(realPath) + "\n");
            }
            return;
        }
        emptied = emptyAndDate(fresh);
        ::CloseHandle(fresh);
        own = widePathOf(freshPath);
    }
    const Put put = putAtPathOrRemove(own, realPath, found, replaceFound);
    if (put == Put::foundUndated || (put == Put::put && emptied != Emptied::andDated)) {
        writeStandardError(messages::leftUndated(realPath) + "\n");
    }
}

}  // namespace

// Where the output stands, as the console handler and the destructor see it.
struct WindowsOutput {
    OutputStage stage = OutputStage::stream;
    NativeFile file = kNoFile;
    std::string realPath;
    std::string temporaryPath;
};

namespace {

Guarded guarded;
// Held by the main thread for every step that changes the output or the guard, and by the
// console handler from the event to the end of the process.
CRITICAL_SECTION outputLock;
bool handlerInstalled = false;
// Set by the console handler before it waits for the lock: the writer takes no further step.
// A critical section is not handed to the thread that waits longest, so a writer that takes
// it again at once, write after write, could keep the handler out until the copy ends.
std::atomic<bool> stopping{false};

BOOL WINAPI stopAndLeaveOutput(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    // Waits for the write under way, if any; the writer never gets the lock back.
    stopping.store(true);
    ::EnterCriticalSection(&outputLock);
    leaveUnfinished(guarded);
    // The exit code of a process ended by Ctrl+C.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A step that changes the output: no console event is handled meanwhile.
class OutputStep {
    // The steps under way on the writer's thread, the only one that takes them.
    static inline int depth = 0;

  public:
    OutputStep()
    {
        installHandler();
        if (depth == 0 && stopping.load()) {
            // The console handler is ending the process: it takes the lock, and this thread
            // waits for the end. (A step within a step holds the lock already, and goes on.)
            ::Sleep(INFINITE);
        }
        ::EnterCriticalSection(&outputLock);
        ++depth;
    }
    // Sets the console handler, once: before anything of the output is created.
    static void installHandler()
    {
        if (!handlerInstalled) {
            ::InitializeCriticalSection(&outputLock);
            (void)consoleCalls.setHandler(stopAndLeaveOutput, TRUE);
            handlerInstalled = true;
        }
    }
    ~OutputStep()
    {
        --depth;
        ::LeaveCriticalSection(&outputLock);
    }
    OutputStep(const OutputStep&) = delete;
    OutputStep& operator=(const OutputStep&) = delete;
};

// Moves a regular output to a stage, the console handler's guard with it.
void enter(WindowsOutput& output, OutputStage stage, const FileStatus& status)
{
    if (output.stage == OutputStage::stream) {
        return;
    }
    const OutputStep step;
    output.stage = stage;
    guarded = {stage, handleOf(output.file), widePathOf(output.temporaryPath), output.realPath, status, false};
}

// Drops this run's own file and leaves the path as it is.
void abandon(WindowsOutput& output, const FileStatus& status)
{
    const OutputStep step;
    if (output.file != kNoFile) {
        ::CloseHandle(handleOf(std::exchange(output.file, kNoFile)));
    }
    (void)::DeleteFileW(widePathOf(output.temporaryPath).c_str());
    enter(output, OutputStage::done, status);
}

}  // namespace

ConsoleCalls consoleCalls{::SetConsoleCtrlHandler, ::CreateFileW};

struct OutputFile::SystemState : WindowsOutput {};

OutputFile::OutputFile(std::string_view path, const FileStatus& status, std::unique_ptr<SystemState> system)
    : path_(path), status_(status), system_(std::move(system))
{
    enter(*system_, system_->stage, status);
}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;

NativeFile OutputFile::handle() const
{
    return system_->file;
}

// The console handler is set once and stays: there is nothing to keep.
void keepOutputSignalHandlersUntilExit() {}

void OutputFile::leaveAlone()
{
    if (system_->stage == OutputStage::newBeside) {
        // The file under this run's own name was made at the open: it goes now.
        abandon(*system_, status_);
    } else {
        enter(*system_, OutputStage::done, status_);
    }
}

OutputFile::~OutputFile()
{
    if (!system_) {
        return;
    }
    WindowsOutput& output = *system_;
    if (output.stage == OutputStage::newBeside) {
        const OutputStep step;
        leaveUnfinished(guarded);
        output.file = kNoFile;
        enter(output, OutputStage::done, status_);
        return;
    }
    if (output.file != kNoFile) {
        ::CloseHandle(handleOf(std::exchange(output.file, kNoFile)));
    }
}

void OutputFile::beginWriting() {}

void OutputFile::write(std::string_view bytes)
{
    // A pipe or a device is not guarded, and a write to it may wait for its reader for ever: it
    // holds no lock, so that a console event still ends the run.
    std::optional<OutputStep> step;
    if (system_->stage != OutputStage::stream) {
        step.emplace();
    }
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (::WriteFile(handleOf(system_->file), bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            fatalError(messages::cannotWrite(path_, lastErrorText()));
        }
        bytes.remove_prefix(written);
    }
}

void OutputFile::startOver()
{
    const OutputStep step;
    if (::SetFilePointerEx(handleOf(system_->file), LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0) {
        fatalError(messages::cannotWrite(path_, lastErrorText()));
    }
}

void OutputFile::finish()
{
    WindowsOutput& output = *system_;
    if (output.stage == OutputStage::stream) {
        if (::CloseHandle(handleOf(std::exchange(output.file, kNoFile))) == 0) {
            fatalError(messages::cannotWrite(path_, lastErrorText()));
        }
        return;
    }
    const OutputStep step;
    if (::SetEndOfFile(handleOf(output.file)) == 0) {
        fatalError(messages::cannotWrite(path_, lastErrorText()));
    }
    if (output.stage != OutputStage::newBeside) {
        // A file the caller opened, written where it stands.
        if (::CloseHandle(handleOf(std::exchange(output.file, kNoFile))) == 0) {
            fatalError(messages::cannotWrite(path_, lastErrorText()));
        }
        enter(output, OutputStage::done, status_);
        return;
    }
    const std::wstring temporary = widePathOf(output.temporaryPath);
    if (::CloseHandle(handleOf(std::exchange(output.file, kNoFile))) == 0) {
        // As for any failure: the file under this run's own name, opened again, is left as an
        // unfinished run leaves it.
        const std::string reason = lastErrorText();
        const HANDLE again = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (again != INVALID_HANDLE_VALUE) {
            output.file = reinterpret_cast<NativeFile>(again);
            enter(output, OutputStage::newBeside, status_);
        } else {
            abandon(output, status_);
        }
        fatalError(messages::cannotWrite(path_, reason));
    }
    enter(output, OutputStage::done, status_);
    if (!replace(temporary, widePathOf(output.realPath))) {
        // The path cannot take the record: another program holds it (the failure a move
        // within one folder meets), and what stands there stays as it was.
        const DWORD error = ::GetLastError();
        const std::string reason = lastErrorText();
        leaveUnfinished({OutputStage::newBeside, INVALID_HANDLE_VALUE, temporary, output.realPath, status_, true});
        enter(output, OutputStage::done, status_);
        fatalError(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                       ? messages::outputLocked(path_)
                       : messages::cannotWrite(path_, reason));
    }
}

// The Windows primitives of the shared cleanup. A file this run writes beside the path is
// emptied, dated 1970 and put at the path where that replaces nothing but the file found there;
// in any other stage the path stays as it is (a file the caller opened, written in place,
// included).
// The declaration is shared: POSIX keeps what it looked at in the cleanup under way.
// cppcheck-suppress constParameter
EndingFacts lookAt(UnfinishedOutput& unfinished)
{
    EndingFacts facts;
    facts.cutsInPlace = false;
    // A file stood at the path (or this run's own was made there): it is replaced only where
    // it still stands as it was found, which is looked at as it is replaced.
    facts.foundOurs = unfinished.output.found.kind == FileKind::regular;
    facts.pathHeld = unfinished.output.pathHeld;
    return facts;
}

void putOwnFile(const UnfinishedOutput& unfinished, bool replaceFound)
{
    const Guarded& output = unfinished.output;
    leaveEmptyAtPath(output.handle, output.temporary, output.real, output.found, replaceFound);
}

void dropOwnFile(const UnfinishedOutput& unfinished)
{
    if (unfinished.output.handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(unfinished.output.handle);
    }
    (void)::DeleteFileW(unfinished.output.temporary.c_str());
}

// Not steps that Windows takes: the path stays as it is.
void cutWhereItStands(const UnfinishedOutput& /*unfinished*/) {}

Aside cutAside(const UnfinishedOutput& /*unfinished*/)
{
    return Aside::done;
}

void emptyFileInstead(const UnfinishedOutput& /*unfinished*/) {}

OutputFile openOutputFile(std::string_view path)
{
    const std::string name(path);
    if (name.empty() || isSeparator(name.back())) {
        cannotOpen(path);
    }
    // The console handler comes first: a Ctrl+C from here on finds the output guarded, or
    // waits until it is.
    const OutputStep step;
    if (namesADeviceByItsStem(name)) {
        fatalError(messages::deviceName(path));
    }
    const std::wstring widePath = widePathOf(name);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE existing =
        ::CreateFileW(widePath.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool onlyLooked = false;
    if (existing == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        // Held by a program that lets others only read it: the output is still written beside
        // it, and moving it over the path waits for that program as for any other holder.
        existing = ::CreateFileW(widePath.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        onlyLooked = true;
    }
    FileStatus status;
    if (existing != INVALID_HANDLE_VALUE) {
        status = statusOf(reinterpret_cast<NativeFile>(existing));
        if (status.kind != FileKind::regular && onlyLooked) {
            ::CloseHandle(existing);
            cannotOpen(path);
        }
        if (status.kind != FileKind::regular) {
            // A device or a pipe (NUL, CON, \\.\pipe\...) is written as it is.
            auto stream = std::make_unique<OutputFile::SystemState>();
            stream->file = reinterpret_cast<NativeFile>(existing);
            return {path, status, std::move(stream)};
        }
        ::CloseHandle(existing);
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        cannotOpen(path);
    }
    std::string temporaryPath;
    const HANDLE created = createTemporary(name, temporaryPath);
    if (created == INVALID_HANDLE_VALUE) {
        cannotOpen(path);
    }
    if (status.kind != FileKind::regular) {
        status = statusOf(reinterpret_cast<NativeFile>(created));
    }
    auto state = std::make_unique<OutputFile::SystemState>();
    OpenFacts facts;
    facts.regular = true;
    facts.exists = status.kind == FileKind::regular;
    facts.keepsInode = false;
    state->stage = stageAtOpen(facts);
    state->realPath = name;
    state->temporaryPath = std::move(temporaryPath);
    state->file = reinterpret_cast<NativeFile>(created);
    return {path, status, std::move(state)};
}

OutputFile adoptOutputFile(NativeFile file, std::string_view path, const FileStatus& status)
{
    // Written where it stands: nothing to put in place, nothing to empty.
    auto state = std::make_unique<OutputFile::SystemState>();
    OpenFacts facts;
    facts.regular = status.kind == FileKind::regular;
    facts.exists = true;
    facts.callerOpened = true;
    facts.keepsInode = false;
    state->stage = stageAtOpen(facts);
    state->file = file;
    return {path, status, std::move(state)};
}

}  // namespace recpack

// The Windows side of the standard streams: written with WriteFile, so that no byte is
// translated (a newline stays one byte, never CR LF); a console is written in UTF-16 with
// WriteConsoleW, so that names read right whatever its code page.
#include "run/standard_streams.h"

#include "run/fatal_error.h"
#include "run/messages.h"
#include "run/wide_text.h"

#include <windows.h>

namespace recpack {
namespace {

bool writeToConsole(HANDLE console, std::wstring_view text)
{
    while (!text.empty()) {
        const DWORD chunk = text.size() > 0x4000U ? 0x4000U : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (::WriteConsoleW(console, text.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

bool writeWhole(DWORD stream, std::string_view bytes)
{
    const HANDLE handle = ::GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0) {
        return writeToConsole(handle, wideOf(bytes));
    }
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

// Files are handles of their own on Windows: one can never take a standard stream's place.
void occupyClosedStandardStreams() {}

void writeStandardOutput(std::string_view bytes)
{
    if (!writeWhole(STD_OUTPUT_HANDLE, bytes)) {
        fatalError(messages::cannotWriteStandardOutput());
    }
}

void writeStandardError(std::string_view bytes)
{
    // Standard error is the last channel there is: if it fails too, the exit code still tells.
    (void)writeWhole(STD_ERROR_HANDLE, bytes);
}

}  // namespace recpack

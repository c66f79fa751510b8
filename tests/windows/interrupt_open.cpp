// A Windows program for the tests of the output under Wine: opens OUTPUT for writing as recpack
// does, with a Ctrl+C that comes just before or just after the output's first file is created,
// or once the opened output was left alone, as a run does whose output turns out to be its input.
// Windows runs the console handlers that are set at the event on a thread of its own, and ends
// the process where none of them takes the event; so does this program, then waits for that
// thread to end it. It exits with 3 if the process outlives the event.
//   interrupt_open OUTPUT before|after|left
#include "system/console_calls.h"
#include "system/output_file.h"

#include <windows.h>

#include <cstring>

namespace {

PHANDLER_ROUTINE handlerSet = nullptr;
enum class When { beforeCreation, afterCreation, leftAlone };
When when = When::beforeCreation;
HANDLE eventThread = nullptr;

BOOL WINAPI recordHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    handlerSet = add != FALSE ? handler : nullptr;
    return ::SetConsoleCtrlHandler(handler, add);
}

DWORD WINAPI deliverCtrlC(void* handler)
{
    if (handler == nullptr || reinterpret_cast<PHANDLER_ROUTINE>(handler)(CTRL_C_EVENT) == FALSE) {
        // Windows' own handler.
        ::ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return 0;
}

void pressCtrlC()
{
    if (eventThread == nullptr) {
        // The handlers are those set when the event comes.
        eventThread = ::CreateThread(nullptr, 0, deliverCtrlC, reinterpret_cast<void*>(handlerSet), 0, nullptr);
    }
}

HANDLE WINAPI createAndPressCtrlC(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE pattern)
{
    if (when == When::beforeCreation) {
        pressCtrlC();
    }
    const HANDLE created = ::CreateFileW(name, access, sharing, security, disposition, flags, pattern);
    if (when == When::afterCreation) {
        pressCtrlC();
    }
    return created;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    if (std::strcmp(argv[2], "after") == 0) {
        when = When::afterCreation;
    } else if (std::strcmp(argv[2], "left") == 0) {
        when = When::leftAlone;
    } else if (std::strcmp(argv[2], "before") != 0) {
        return 2;
    }
    recpack::consoleCalls = {recordHandler, createAndPressCtrlC};
    recpack::OutputFile output = recpack::openOutputFile(argv[1]);
    if (when == When::leftAlone) {
        output.leaveAlone();
        pressCtrlC();
    }
    if (eventThread != nullptr) {
        ::WaitForSingleObject(eventThread, INFINITE);
    }
    return 3;
}

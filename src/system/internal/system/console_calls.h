// The two Windows calls that order an output against a console event (Ctrl+C, Ctrl+Break,
// closing the console): setting the console handler, and creating the output's first file, a
// new file under this run's own temporary name. A test replaces them to deliver an event at a
// known point of the open, as Windows would on a thread of its own.
#pragma once

#include <windows.h>

namespace recpack {

struct ConsoleCalls {
    // SetConsoleCtrlHandler.
    BOOL(WINAPI* setHandler)(PHANDLER_ROUTINE handler, BOOL add);
    // CreateFileW, asked for a new file (CREATE_NEW).
    HANDLE(WINAPI* createNew)(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE pattern);
};

// The calls the output file makes; a test replaces them before the output is opened.
extern ConsoleCalls consoleCalls;

}  // namespace recpack

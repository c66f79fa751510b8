// The Windows primitives with which the shared cleanup (system/output_ending.h) carries out
// what an unfinished run leaves. Windows writes every regular output as a new file beside the
// path: its own file is emptied, dated 1970 and put at the path, or dropped; the steps that
// work on the file found where it stands are not steps that Windows takes.
#pragma once

#include "system/native_file.h"
#include "system/output_ending.h"

#include <windows.h>

#include <string>

namespace recpack {

// What the console handler, the destructor and every failure need of the one output.
struct Guarded {
    OutputStage stage = OutputStage::done;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    std::string real;
    FileStatus found;
    // The finished record's move to the path failed: another program holds the path.
    bool pathHeld = false;
};

using SystemOutput = Guarded;

// One cleanup under way.
struct UnfinishedOutput {
    const Guarded& output;
};

// Leaves an unfinished output as a failed run does (output_ending.cpp).
void leaveUnfinished(const Guarded& output);

}  // namespace recpack

/*
 * Runs one whole recpack pass: it clears the shared option table, then parses the arguments and
 * runs the module inside runToExitCode.
 */
#include "frontend/program.h"

#include "frontend/command_line.h"
#include "frontend/module_dispatch.h"
#include "options/option_table.h"
#include "run/fatal_error.h"

namespace recpack {

int runProgram(int count, const char* const* arguments)
{
    optionTable().clear();
    return runToExitCode([&] {
        parseCommandLine(count, arguments);
        runModule();
    });
}

}  // namespace recpack

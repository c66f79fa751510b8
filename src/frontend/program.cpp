#include "frontend/program.h"

#include "base/fatal_error.h"
#include "base/option_table.h"
#include "frontend/command_line.h"
#include "frontend/module_dispatch.h"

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

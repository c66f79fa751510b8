#include "frontend/command_line.h"

#include "frontend/help_screens.h"
#include "frontend/module_table.h"
#include "options/option_pairs.h"

#include <string_view>

namespace recpack {
namespace {

// A module's name chooses its screen; any other value, the general one.
void printChosenHelp(std::string_view value)
{
    if (const Module* module = findModule(value)) {
        module->printHelp();
    } else {
        printGeneralHelp();
    }
}

}  // namespace

void parseCommandLine(int count, const char* const* arguments)
{
    readOptionPairs(count, arguments, printChosenHelp);
}

}  // namespace recpack

#include "frontend/command_line.h"

#include "base/fatal_error.h"
#include "base/option_names.h"
#include "base/option_pairs.h"
#include "frontend/help_screens.h"

#include <string_view>

namespace recpack {
namespace {

[[noreturn]] void showHelpAndEnd(std::string_view module)
{
    if (module == modules::midi) {
        printMidiHelp();
    } else if (module == modules::wave) {
        printWaveHelp();
    } else if (module == modules::tips) {
        printTipsHelp();
    } else {
        printGeneralHelp();
    }
    endRun(0);
}

}  // namespace

void parseCommandLine(int count, const char* const* arguments)
{
    readOptionPairs(count, arguments, showHelpAndEnd);
}

}  // namespace recpack

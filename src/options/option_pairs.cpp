/*
 * Reads the command line as name/value pairs into the option table, ending the run for a help
 * request or for a name without a value.
 */
#include "options/option_pairs.h"

#include "options/option_names.h"
#include "options/option_table.h"
#include "run/fatal_error.h"
#include "run/messages.h"

namespace recpack {
namespace {

[[noreturn]] void showHelpAndEnd(const PrintHelp& printHelp, std::string_view value)
{
    printHelp(value);
    endRun(0);
}

}  // namespace

void readOptionPairs(int count, const char* const* arguments, const PrintHelp& printHelp)
{
    // With no arguments after the program name, the help screen chosen by an empty value is shown.
    if (count < 2) {
        showHelpAndEnd(printHelp, {});
    }
    for (int i = 1; i < count; i += 2) {
        const std::string_view name = arguments[i];
        // A trailing -help still shows help; any other trailing name has no value. Example: for
        // "-type midi -help", count is 4 and -help at index 3 has no value.
        if (i + 1 >= count) {
            if (name == options::help) {
                showHelpAndEnd(printHelp, {});
            }
            fatalError(messages::missingValue(name));
        }
        const std::string_view value = arguments[i + 1];
        // The pair is stored before help is shown, so earlier options and -help's own value are
        // already in the table.
        optionTable().store(name, value);
        if (name == options::help) {
            showHelpAndEnd(printHelp, value);
        }
    }
}

}  // namespace recpack

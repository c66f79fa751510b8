/*
 * Describes each module by its type name, the option that names its input, and any options it also
 * needs. packArguments turns one of these descriptions into a full command line, and
 * withFixedDates pins the date through the environment.
 */
#include "support/modules.h"

#include <ostream>

namespace recpack::test {

void PrintTo(const Module& module, std::ostream* out)  // NOLINT(readability-identifier-naming): as declared
{
    *out << module.type;
}

const std::vector<Module>& allModules()
{
    // A function-local static: it is built on first use and then shared by every caller.
    static const std::vector<Module> modules = {
        {"midi", "-midFile", {"-name", "n"}},
        {"wave", "-file", {}},
        {"tips", "-content", {"-next", "n"}},
    };
    return modules;
}

RunOptions withFixedDates()
{
    RunOptions options;
    options.environment = {"SOURCE_DATE_EPOCH=1000000000"};
    return options;
}

std::vector<std::string> packArguments(const Module& module, const std::string& input, const std::string& output)
{
    // This gives, for example, -type tips -content in -o out -next n, with the module's extra
    // options always last.
    std::vector<std::string> arguments = {"-type", module.type, module.inputOption, input, "-o", output};
    arguments.insert(arguments.end(), module.extra.begin(), module.extra.end());
    return arguments;
}

}  // namespace recpack::test

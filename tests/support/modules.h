// The three modules as the process tests drive them: the option that names the input and the
// options a run needs besides, so that one test can be run through every module.
#pragma once

#include "support/process_runner.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace recpack::test {

struct Module {
    const char* type;
    const char* inputOption;
    std::vector<std::string> extra;
};

// A module shows as its type in a test's name and messages; printed as bytes, it would cost
// every test process a few milliseconds when it starts.
void PrintTo(const Module& module, std::ostream* out);  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name

// midi, wave and tips, with the fewest options each needs.
const std::vector<Module>& allModules();

// The arguments that pack input into output with the module.
std::vector<std::string> packArguments(const Module& module, const std::string& input, const std::string& output);

// Run options under which wave's dates are those of SOURCE_DATE_EPOCH=1000000000, so that two
// runs give the same bytes.
RunOptions withFixedDates();

}  // namespace recpack::test

// The command-line pass that both programs share: arguments 1, 3, 5, ... are names, each
// followed by its value, stored in the option table from left to right.
#pragma once

#include <functional>
#include <string_view>

namespace recpack {

// Called with the value of a "-help" pair (empty when "-help" is the last argument or there
// are no arguments at all); it must end the run.
using ShowHelp = std::function<void(std::string_view value)>;

// Stores every pair and returns, unless a pair asks for help (showHelp ends the run) or the
// last name has no value (ends the run with the missing-value message).
void readOptionPairs(int count, const char* const* arguments, const ShowHelp& showHelp);

}  // namespace recpack

// The command-line pass that both programs share: arguments 1, 3, 5, ... are names, each
// followed by its value, stored in the option table from left to right.
#pragma once

#include <functional>
#include <string_view>

namespace recpack {

// Prints the help screen that the value of a "-help" pair chooses (empty when "-help" is the
// last argument or there are no arguments at all).
using PrintHelp = std::function<void(std::string_view value)>;

// Stores every pair and returns, unless a pair asks for help (the screen is printed and the
// run ends with exit code 0) or the last name has no value (the run ends with the
// missing-value message).
void readOptionPairs(int count, const char* const* arguments, const PrintHelp& printHelp);

}  // namespace recpack

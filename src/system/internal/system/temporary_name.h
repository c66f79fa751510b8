// The names under which outputs are written before they are put in place: hidden, beside the
// output, with a random part that makes each run's name its own. Used by the output file on
// every system.
#pragma once

#include <string>
#include <string_view>

namespace recpack {

// ".NAME.recpack-RANDOM.tmp" in the folder (which ends with its separator, or is empty). The
// name is cut, on a UTF-8 character boundary, so that the whole stays within 255 bytes: the
// longest file name most file systems take.
std::string temporaryPathFor(std::string_view folder, std::string_view name);

// Where the random parts come from. Tests replace it, to make runs meet names that are taken;
// it returns the source it replaced.
using RandomPartSource = std::string (*)();
RandomPartSource replaceRandomPartSource(RandomPartSource replacement);

}  // namespace recpack

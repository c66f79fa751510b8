/*
 * Points each entry of pointers_ at the matching stored argument string and leaves one trailing
 * null entry, laid out as argv is.
 */
#include "system/program_arguments.h"

#include <algorithm>

namespace recpack {

void ProgramArguments::pointAtBytes()
{
    pointers_.resize(bytes_.size() + 1, nullptr);
    std::transform(bytes_.begin(), bytes_.end(), pointers_.begin(),
                   [](const std::string& argument) { return argument.c_str(); });
}

}  // namespace recpack

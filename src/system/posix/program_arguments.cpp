// On POSIX the arguments are byte strings already.
#include "system/program_arguments.h"

namespace recpack {

ProgramArguments::ProgramArguments(int count, char** arguments) : bytes_(arguments, arguments + count)
{
    pointAtBytes();
}

}  // namespace recpack

// recpack's entry point.
#include "base/program_arguments.h"
#include "base/standard_streams.h"
#include "frontend/program.h"

int main(int argc, char* argv[])
{
    recpack::occupyClosedStandardStreams();
    const recpack::ProgramArguments arguments(argc, argv);
    return recpack::runProgram(arguments.count(), arguments.values());
}

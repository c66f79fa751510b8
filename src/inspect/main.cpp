// recpack-inspect's entry point.
#include "base/program_arguments.h"
#include "base/standard_streams.h"
#include "inspect/inspect_program.h"

int main(int argc, char* argv[])
{
    recpack::occupyClosedStandardStreams();
    const recpack::ProgramArguments arguments(argc, argv);
    return recpack::inspect::runInspect(arguments.count(), arguments.values());
}

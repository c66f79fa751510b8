// recpack-inspect's entry point.
#include "inspect/inspect_program.h"
#include "run/standard_streams.h"
#include "system/input_file.h"
#include "system/output_file.h"
#include "system/program_arguments.h"

int main(int argc, char* argv[])
{
    recpack::occupyClosedStandardStreams();
    recpack::keepOutputSignalHandlersUntilExit();
    recpack::leaveInputClosesToExit();
    // The run sees the arguments only through this wrapper, as a count and a read-only array of C
    // strings whose number becomes the exit code.
    const recpack::ProgramArguments arguments(argc, argv);
    return recpack::inspect::runInspect(arguments.count(), arguments.values());
}

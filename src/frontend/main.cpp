// recpack's entry point.
#include "frontend/program.h"
#include "run/standard_streams.h"
#include "system/input_file.h"
#include "system/output_file.h"
#include "system/program_arguments.h"

int main(int argc, char* argv[])
{
    // Stream and signal setup runs once, before any argument is read. runProgram's exit code, 0 or
    // 1, becomes the process's exit code.
    recpack::occupyClosedStandardStreams();
    recpack::keepOutputSignalHandlersUntilExit();
    recpack::leaveInputClosesToExit();
    const recpack::ProgramArguments arguments(argc, argv);
    return recpack::runProgram(arguments.count(), arguments.values());
}

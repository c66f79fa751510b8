// recpack's entry point.
#include "base/standard_streams.h"
#include "frontend/program.h"

int main(int argc, char* argv[])
{
    recpack::occupyClosedStandardStreams();
    return recpack::runProgram(argc, argv);
}

// recpack-worker's entry point.
#include "run/standard_streams.h"
#include "worker/worker_program.h"

// Runs before runWorker, so the standard streams are seen to before any request is read.
int main(int argc, char* argv[])
{
    recpack::occupyClosedStandardStreams();
    return recpack::worker::runWorker(argc, argv);
}

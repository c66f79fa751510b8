// recpack-worker: packs records for Bazel, as a persistent worker that speaks Bazel's JSON
// worker protocol, or once from a flag file where Bazel runs the action as a plain process
// (remote execution, --strategy=local):
//
//   recpack-worker --recpack PATH --persistent_worker     requests on standard input,
//                                                         responses on standard output
//   recpack-worker --recpack PATH @FLAGFILE | ARGUMENT...  one request, recpack's exit code
//
// A request's arguments are read as record_request.h says; each request runs recpack once, as
// its own process (record_process.h). A flag file holds one argument a line.
#pragma once

namespace recpack::worker {

int runWorker(int count, const char* const* arguments);

}  // namespace recpack::worker

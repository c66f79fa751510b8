// recpack-worker: packs records for Bazel, as a persistent worker that speaks Bazel's proto
// worker protocol (or its JSON one, given --worker_protocol=json), or once from a flag file
// where Bazel runs the action as a plain process (sandboxed, local, remote execution):
//
//   recpack-worker --recpack PATH [--worker_protocol=json] --persistent_worker
//                                        requests on standard input, responses on standard output
//   recpack-worker --recpack PATH @FLAGFILE | ARGUMENT...  one request, recpack's exit code
//
// A request's arguments are read as record_request.h says; each request runs recpack once, as
// its own process (record_process.h). A flag file holds one argument a line, at most
// kMaxWorkRequestBytes in all. Requests are answered one at a time, each before the next is
// read: a cancel request can only name one that is answered already, and is dropped, as the
// protocol allows (the rule does not declare that its workers support cancellation, so Bazel
// sends none).
#pragma once

namespace recpack::worker {

int runWorker(int count, const char* const* arguments);

}  // namespace recpack::worker

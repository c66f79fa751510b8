// Reads the work requests that Bazel sends a persistent worker in its proto protocol, the one
// every Bazel version speaks without a flag: each WorkRequest message led by its length as a
// varint. Only a request's arguments (field 1), request_id (3) and cancel (4) are kept; every
// other field is read over by its wire type. A request over kMaxWorkRequestBytes is refused
// before any of it is kept.
#pragma once

#include "worker/work_request_reader.h"

#include <cstdint>
#include <string>

namespace recpack::worker {

class ProtoRequestReader {
  public:
    using Source = WorkRequestReader::Source;

    explicit ProtoRequestReader(Source source);

    // The next request. After a MalformedRequest the reader is not used again.
    NextRequest next();

  private:
    // The next byte of the stream, or -1 at its end.
    int take();

    Source source_;
    std::string buffer_;
    std::size_t position_ = 0;
    std::uint64_t offset_ = 0;  // bytes of the stream taken so far
    bool ended_ = false;
};

}  // namespace recpack::worker

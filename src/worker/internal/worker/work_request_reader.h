// Reads the work requests that Bazel sends a persistent worker in its JSON protocol: objects
// back to back as Bazel 4 writes them, or one a line as later versions do. Only a request's
// "arguments", "requestId" and "cancel" are kept; every other member is read over. A request
// over kMaxWorkRequestBytes is refused. Used by the worker's loop when it is started with
// --worker_protocol=json; Bazel's proto protocol has its own reader (proto_request_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace recpack::worker {

// The most bytes a request may take: a record's request is a few KiB, and its tips strings,
// every byte written as a four-byte escape, stay under 300 KiB.
constexpr std::size_t kMaxWorkRequestBytes = std::size_t{4} << 20;

// How many bytes a reader asks its source for at a time.
constexpr std::size_t kRequestChunkBytes = 65536;

// Why a reader refuses the stream: thrown and caught within the reader, which gives it back as
// a MalformedRequest.
struct RequestRefusal {
    std::string what;
};

struct WorkRequest {
    std::vector<std::string> arguments;  // as byte strings
    std::int32_t requestId = 0;
    bool cancel = false;  // asks to cancel the request requestId, not to run anything
};

// The stream ended where a request could have begun.
struct NoMoreRequests {};

// The stream is not a sequence of requests; the message is one line without its newline.
struct MalformedRequest {
    std::string message;
};

using NextRequest = std::variant<WorkRequest, NoMoreRequests, MalformedRequest>;

class WorkRequestReader {
  public:
    // Fills up to size bytes at data and returns how many; 0 at the end of the stream.
    using Source = std::function<std::size_t(char* data, std::size_t size)>;

    explicit WorkRequestReader(Source source);

    // The next request. After a MalformedRequest the reader is not used again.
    NextRequest next();

  private:
    friend class RequestParser;

    // The byte at the reading position, or -1 at the end of the stream.
    int peek();
    // Moves past the byte that peek() returned.
    void advance() { ++position_; }
    // How many bytes of the stream lie before the reading position.
    [[nodiscard]] std::uint64_t offset() const { return consumed_ + position_; }

    Source source_;
    std::string buffer_;
    std::size_t position_ = 0;
    std::uint64_t consumed_ = 0;  // bytes dropped from the front of buffer_
    bool ended_ = false;
};

}  // namespace recpack::worker

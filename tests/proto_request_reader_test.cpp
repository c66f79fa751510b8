// The reader of Bazel's proto work requests: what a request holds, requests split anywhere,
// the fields it reads over, and what it refuses, with one line.
#include "worker/proto_request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace recpack::worker {
namespace {

ProtoRequestReader readerOf(const std::string& bytes, std::size_t chunk = SIZE_MAX)
{
    return ProtoRequestReader([bytes, chunk, at = std::size_t{0}](char* data, std::size_t size) mutable {
        const std::size_t count = std::min({size, chunk, bytes.size() - at});
        std::copy_n(bytes.data() + at, count, data);
        at += count;
        return count;
    });
}

// Two requests as Bazel writes them. The first: arguments "-o" and "a\0b" (bytes as they are),
// an input {path "s.mid", digest "\x01"}, request_id 150, verbosity 2, sandbox_dir "d"; then
// unknown fields of each wire type that protobuf still writes (fixed64 9, fixed32 10). The
// second: cancel for request_id -1 (ten bytes).
const std::string kTwoRequests = std::string(
    "\x2b"
    "\x0a\x02-o"
    "\x0a\x03"
    "a\0b"
    "\x12\x0a\x0a\x05s.mid\x12\x01\x01"
    "\x18\x96\x01"
    "\x28\x02"
    "\x32\x01"
    "d"
    "\x49\x01\x02\x03\x04\x05\x06\x07\x08"
    "\x55\x01\x02\x03\x04"
    "\x0d"
    "\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"
    "\x20\x01",
    58);

TEST(ProtoRequestReader, ReadsTheArgumentsIdAndCancelInAnyChunks)
{
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
        ProtoRequestReader reader = readerOf(kTwoRequests, chunk);
        NextRequest first = reader.next();
        ASSERT_TRUE(std::holds_alternative<WorkRequest>(first)) << std::get<MalformedRequest>(first).message;
        EXPECT_EQ(std::get<WorkRequest>(first).arguments, (std::vector<std::string>{"-o", std::string("a\0b", 3)}));
        EXPECT_EQ(std::get<WorkRequest>(first).requestId, 150);
        EXPECT_FALSE(std::get<WorkRequest>(first).cancel);
        NextRequest second = reader.next();
        ASSERT_TRUE(std::holds_alternative<WorkRequest>(second));
        EXPECT_TRUE(std::get<WorkRequest>(second).arguments.empty());
        EXPECT_EQ(std::get<WorkRequest>(second).requestId, -1);
        EXPECT_TRUE(std::get<WorkRequest>(second).cancel);
        EXPECT_TRUE(std::holds_alternative<NoMoreRequests>(reader.next()));
    }
    // An empty message is a request with nothing set.
    ProtoRequestReader empty = readerOf(std::string("\x00", 1));
    NextRequest next = empty.next();
    ASSERT_TRUE(std::holds_alternative<WorkRequest>(next));
    EXPECT_EQ(std::get<WorkRequest>(next).requestId, 0);
}

TEST(ProtoRequestReader, RefusesWhatIsNotARequestWithOneLine)
{
    struct Case {
        std::string bytes;
        const char* message;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"\x80"s, "at byte 1: the stream ends in a request's length"},
        {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s, "at byte 0: a length longer than 10 bytes"},
        {"\x81\x80\x80\x02"s, "at byte 0: a request of 4194305 bytes; the worker takes at most 4194304"},
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"s, "at byte 0: a request of 9223372036854775808 bytes; the worker takes at most 4194304"},
        {"\x03\x0a\x01"s, "at byte 3: the stream ends 2 bytes into a request of 3"},
        {"\x02\x0a\x05"s, "at byte 3: a field of 5 bytes where the request has 0 left"},
        {"\x01\x18"s, "at byte 2: a varint that the request ends in"},
        {"\x02\x08\x01"s, "at byte 2: field 1 with wire type 0"},
        {"\x02\x1a\x00"s, "at byte 2: field 3 with wire type 2"},
        {"\x02\x22\x00"s, "at byte 2: field 4 with wire type 2"},
        {"\x02\x03\x00"s, "at byte 2: a field numbered 0"},
        {"\x01\x3b"s, "at byte 2: wire type 3"},
        {"\x01\x3c"s, "at byte 2: wire type 4"},
        {"\x03\x39\x01\x02"s, "at byte 2: a field of 8 bytes where the request has 2 left"},
        {"\x0c\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s, "at byte 12: a varint longer than 10 bytes"},
    };
    for (const Case& c : cases) {
        ProtoRequestReader reader = readerOf(c.bytes);
        const NextRequest next = reader.next();
        ASSERT_TRUE(std::holds_alternative<MalformedRequest>(next)) << c.message;
        EXPECT_EQ(std::get<MalformedRequest>(next).message, std::string("malformed work request ") + c.message);
    }
}

}  // namespace
}  // namespace recpack::worker

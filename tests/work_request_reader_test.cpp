// The reader of Bazel's JSON work requests: what a request holds, the two ways requests
// follow each other, and the stream it refuses, with one line.
#include "worker/work_request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace recpack::worker {
namespace {

// A reader of the bytes, handed over at most chunk bytes at a time.
WorkRequestReader readerOf(const std::string& bytes, std::size_t chunk = SIZE_MAX)
{
    // The lambda owns a copy of the bytes and a mutable position. Each call copies min(requested
    // size, chunk, remaining) bytes and returns that count. For example, ten bytes with a chunk of
    // 7 give 7, then 3, then 0. The 0 is what the reader meets once the bytes are used up, and the
    // tests expect NoMoreRequests from it.
    return WorkRequestReader([bytes, chunk, at = std::size_t{0}](char* data, std::size_t size) mutable {
        // The position only ever grows by a count no larger than what remains, so bytes.size() -
        // at never wraps.
        const std::size_t count = std::min({size, chunk, bytes.size() - at});
        std::copy_n(bytes.data() + at, count, data);
        at += count;
        return count;
    });
}

// The requests of the stream, which must end cleanly.
std::vector<WorkRequest> requestsOf(const std::string& bytes, std::size_t chunk = SIZE_MAX)
{
    // Calls next() until NoMoreRequests. A MalformedRequest fails the calling test with its
    // message and returns the requests read so far, so the caller's size assertions report as
    // well.
    WorkRequestReader reader = readerOf(bytes, chunk);
    std::vector<WorkRequest> requests;
    for (;;) {
        NextRequest next = reader.next();
        if (std::holds_alternative<NoMoreRequests>(next)) {
            return requests;
        }
        if (const auto* malformed = std::get_if<MalformedRequest>(&next)) {
            ADD_FAILURE() << bytes << ": " << malformed->message;
            return requests;
        }
        // Both other alternatives checked above have been handled here; std::get would throw if
        // next held anything else.
        requests.push_back(std::get<WorkRequest>(std::move(next)));
    }
}

// Both members may be missing and then default to no arguments and id 0. Null arguments count as
// empty, a quoted requestId is taken as a number, and keys the reader does not use are skipped
// whatever JSON value they hold.
TEST(WorkRequestReader, ReadsTheArgumentsAndTheIdAndReadsOverTheRest)
{
    struct Case {
        const char* json;
        std::vector<std::string> arguments;
        std::int32_t requestId;
    };
    const Case cases[] = {
        {R"({"arguments":["-type","midi"],"requestId":7})", {"-type", "midi"}, 7},
        {R"({})", {}, 0},
        {R"({"arguments":null,"requestId":"12"})", {}, 12},
        {R"({"requestId":-2147483648,"arguments":[]})", {}, INT32_MIN},
        {R"({"requestId":2147483647})", {}, INT32_MAX},
        {" \t\r\n{ \"arguments\" : [ \"a\" , \"\" ] , \"requestId\" : 3 } ", {"a", ""}, 3},
        {R"({"arguments":["\"\\\/\b\f\n\r\t"]})", {"\"\\/\b\f\n\r\t"}, 0},
        {R"({"arguments":["\u0041\u00e9\u00E9\u20ac\ud83c\udfb5\u0000x"]})",
         {std::string("A\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\0x", 14)},
         0},
        // Bytes outside ASCII, UTF-8 or not, are taken as they are.
        {"{\"arguments\":[\"S\xC3\xA9\xFF\"]}", {"S\xC3\xA9\xFF"}, 0},
        {R"({"inputs":[{"path":"a.mid","digest":"ab=="},{"path":"b"}],"verbosity":0,"sandboxDir":"",)"
         R"("cancel":false,"x":[true,null,-0.5e+3,1E9,{"y":{}},[]],"arguments":["z"],"requestId":1})",
         {"z"},
         1},
    };
    // Each case on its own must give exactly one request.
    for (const Case& c : cases) {
        const std::vector<WorkRequest> requests = requestsOf(c.json);
        ASSERT_EQ(requests.size(), 1U) << c.json;
        EXPECT_EQ(requests[0].arguments, c.arguments) << c.json;
        EXPECT_EQ(requests[0].requestId, c.requestId) << c.json;
    }
}

// The first stream puts requests back to back with nothing between them; the second puts one on
// each line. Chunks of 1, 7 and the whole stream check that a request split across reads is joined
// again.
TEST(WorkRequestReader, ReadsRequestsBackToBackAndOneALineInAnyChunks)
{
    const std::string streams[] = {
        R"({"arguments":["a"],"requestId":1}{"arguments":["b\u00e9"],"requestId":2}{"requestId":3})",
        "{\"arguments\":[\"a\"],\"requestId\":1}\n{\"arguments\":[\"b\\u00e9\"],\"requestId\":2}\n{\"requestId\":3}\n",
    };
    for (const std::string& stream : streams) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
            const std::vector<WorkRequest> requests = requestsOf(stream, chunk);
            ASSERT_EQ(requests.size(), 3U) << stream << " in chunks of " << chunk;
            EXPECT_EQ(requests[0].arguments, std::vector<std::string>{"a"});
            EXPECT_EQ(requests[1].arguments, std::vector<std::string>{"b\xC3\xA9"});
            EXPECT_TRUE(requests[2].arguments.empty());
            EXPECT_EQ(requests[2].requestId, 3);
        }
    }
    // An empty stream, or one of only whitespace, ends cleanly with no requests and no error.
    EXPECT_TRUE(requestsOf("").empty());
    EXPECT_TRUE(requestsOf(" \n").empty());
}

TEST(WorkRequestReader, RefusesWhatIsNotARequestWithOneLine)
{
    struct Case {
        std::string json;
        const char* message;
    };
    // The key prefix takes bytes 0 to 4, so the 65th '[' of tooDeep sits at byte 5 + 64 = 69,
    // where the error is reported. Sixty-four levels are still accepted.
    const std::string deep = R"({"x":)" + std::string(64, '[') + std::string(64, ']') + "}";
    const std::string tooDeep = R"({"x":)" + std::string(65, '[') + std::string(65, ']') + "}";
    const Case cases[] = {
        {R"({"arguments":[1]})", "at byte 14: expected '\"', found '1'"},
        {R"({"arguments":["a")", "at byte 17: expected ',', found the end of the stream"},
        {R"({"arguments":["a)", "at byte 16: a string that the stream ends in"},
        {R"([{}])", "at byte 0: expected '{', found '['"},
        {"{\"arguments\":[\"a\nb\"]}", "at byte 16: a control character in a string"},
        {R"({"arguments":["\x"]})", "at byte 17: an unknown escape in a string"},
        {R"({"arguments":["\u12g4"]})", "at byte 19: a \\u escape without four hexadecimal digits"},
        {R"({"arguments":["\ud83c"]})", "at byte 21: a high surrogate without a low one after it"},
        {R"({"arguments":["\ud83c\u0041"]})", "at byte 27: a high surrogate without a low one after it"},
        {R"({"arguments":["\udfb5"]})", "at byte 21: a low surrogate without a high one before it"},
        {R"({"requestId":1.5})", "at byte 16: a requestId that is not a whole number"},
        {R"({"requestId":"x"})", "at byte 16: a requestId that is not a whole number"},
        {R"({"requestId":2147483648})", "at byte 23: a requestId beyond 32 bits"},
        {R"({"requestId":1,"requestId":2})", "at byte 27: a second \"requestId\""},
        {R"({"arguments":[],"arguments":[]})", "at byte 28: a second \"arguments\""},
        {R"({"x":tru})", "at byte 8: expected \"true\", found '}'"},
        {R"({"x":01})", "at byte 6: expected ',', found '1'"},
        {R"({"x":-})", "at byte 6: a number without digits"},
        {R"({"x":})", "at byte 5: expected a value, found '}'"},
        {"{\"x\":\x01}", "at byte 5: expected a value, found byte 0x01"},
        {"{\"a\" 1}", "at byte 5: expected ':', found '1'"},
        {tooDeep, "at byte 69: values nested too deep"},
    };
    for (const Case& c : cases) {
        WorkRequestReader reader = readerOf(c.json);
        const NextRequest next = reader.next();
        const auto* malformed = std::get_if<MalformedRequest>(&next);
        ASSERT_NE(malformed, nullptr) << c.json;
        // Every message starts with "malformed work request " and the position.
        EXPECT_EQ(malformed->message, std::string("malformed work request ") + c.message) << c.json;
    }
    EXPECT_EQ(requestsOf(deep).size(), 1U);
    // A fault after good requests is placed in the whole stream.
    WorkRequestReader reader = readerOf("{}\n{}x", 1);
    EXPECT_TRUE(std::holds_alternative<WorkRequest>(reader.next()));
    EXPECT_TRUE(std::holds_alternative<WorkRequest>(reader.next()));
    const NextRequest next = reader.next();
    ASSERT_TRUE(std::holds_alternative<MalformedRequest>(next));
    EXPECT_EQ(std::get<MalformedRequest>(next).message, "malformed work request at byte 5: expected '{', found 'x'");
}

}  // namespace
}  // namespace recpack::worker

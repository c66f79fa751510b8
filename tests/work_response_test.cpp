// The worker's work responses: the JSON one, the output's bytes as a JSON string that Bazel's
// reader takes back byte for byte where they are UTF-8, and the proto one, byte for byte.
#include "worker/work_response.h"

#include <gtest/gtest.h>

namespace recpack::worker {
namespace {

TEST(WorkResponse, WritesTheOutputAsAJsonString)
{
    struct Case {
        std::string output;
        const char* json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"A \"quoted\" C:\\path/x\n", R"("A \"quoted\" C:\\path/x\n")"},
        {std::string("\0\t\r\x1f\x7f", 5), R"("\u0000\u0009\u000d\u001f\u007f")"},
        // Well-formed UTF-8 as it is: two, three and four bytes.
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\""},
        // Any other byte as the code point of its value: a stray continuation, a lone lead,
        // an overlong form, a surrogate, beyond U+10FFFF, a sequence cut short.
        {"\x80 \xC3 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82",
         R"("\u0080 \u00c3 \u00c0\u00af \u00ed\u00a0\u0080 \u00f4\u0090\u0080\u0080 \u00e2\u0082")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workResponse(1, c.output, 4), std::string(R"({"exitCode":1,"output":)") + c.json +
                                                    R"(,"requestId":4})" + "\n")
            << c.json;
    }
    EXPECT_EQ(workResponse(0, "", 0), "{\"exitCode\":0,\"output\":\"\",\"requestId\":0}\n");
}

TEST(WorkResponse, WritesAProtoResponseLedByItsLength)
{
    struct Case {
        int exitCode;
        std::string output;
        std::int32_t requestId;
        std::string bytes;
    };
    const Case cases[] = {
        // Every field 0 or empty: an empty message.
        {0, "", 0, std::string("\x00", 1)},
        {1, "ok\n", 300, "\x0a\x08\x01\x12\x03ok\n\x18\xac\x02"},
        // A negative int32 as ten bytes; an exit code over 127 as two.
        {-1, "", 0, "\x0b\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
        {143, "", 2, "\x05\x08\x8f\x01\x18\x02"},
        // UTF-8 as it is, any other byte as the code point of its value, so the string is UTF-8.
        {0, "\xC3\xA9 \xFF\x80", 0, "\x09\x12\x07\xC3\xA9 \xC3\xBF\xC2\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protoWorkResponse(c.exitCode, c.output, c.requestId), c.bytes) << c.output;
    }
    // A length of two bytes.
    const std::string response = protoWorkResponse(0, std::string(200, 'x'), 0);
    EXPECT_EQ(response.substr(0, 5), "\xcb\x01\x12\xc8\x01");
    EXPECT_EQ(response.size(), 205U);
}

}  // namespace
}  // namespace recpack::worker

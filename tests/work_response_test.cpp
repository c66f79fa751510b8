// The worker's JSON work response: the output's bytes as a JSON string that Bazel's reader
// takes back byte for byte where they are UTF-8.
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

}  // namespace
}  // namespace recpack::worker

// The report's JSON strings: valid UTF-8 passes through, control characters are escaped, and
// a byte string that is not UTF-8 gets U+FFFD for its stray bytes and its exact bytes in a
// member beside it, so that no two byte strings read back alike.
#include "inspect/report.h"

#include <gtest/gtest.h>

#include <string>

namespace recpack::inspect {
namespace {

std::string json(const std::string& bytes)
{
    Node report = Node::object();
    report.add("s", Node::text(bytes));
    std::string out;
    report.writeJson([&out](std::string_view piece) { out.append(piece); });
    return out;
}

struct Utf8Case {
    const char* what;
    std::string bytes;
    std::string expected;
};

TEST(ReportJson, WritesEveryByteStringSoThatItsBytesCanBeRecovered)
{
    for (const Utf8Case& c : {
             Utf8Case{"ASCII", "plain", R"({"s": "plain"})"},
             Utf8Case{"quote and backslash", "a\"b\\", R"({"s": "a\"b\\"})"},
             Utf8Case{"two-byte sequence", "caf\xc3\xa9", "{\"s\": \"caf\xc3\xa9\"}"},
             Utf8Case{"four-byte sequence", "\xf0\x9f\x8e\xb5", "{\"s\": \"\xf0\x9f\x8e\xb5\"}"},
             Utf8Case{"U+FFFD itself", "\xef\xbf\xbd", "{\"s\": \"\xef\xbf\xbd\"}"},
             Utf8Case{"control characters", std::string("\x01\x1f\x7f\0", 4),
                      R"({"s": "\u0001\u001F\u007F\u0000"})"},
             Utf8Case{"a stray byte", "\xff", R"({"s": "\uFFFD", "sHex": "ff"})"},
             Utf8Case{"U+00FF, told apart from the byte FF", "\xc3\xbf", "{\"s\": \"\xc3\xbf\"}"},
             Utf8Case{"a truncated sequence", "a\xc3", R"({"s": "a\uFFFD", "sHex": "61c3"})"},
             Utf8Case{"an overlong encoding", "\xc0\x80", R"({"s": "\uFFFD\uFFFD", "sHex": "c080"})"},
             Utf8Case{"a surrogate", "\xed\xa0\x80", R"({"s": "\uFFFD\uFFFD\uFFFD", "sHex": "eda080"})"},
             Utf8Case{"past U+10FFFF", "\xf4\x90\x80\x80",
                      R"({"s": "\uFFFD\uFFFD\uFFFD\uFFFD", "sHex": "f4908080"})"},
         }) {
        EXPECT_EQ(json(c.bytes), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace recpack::inspect

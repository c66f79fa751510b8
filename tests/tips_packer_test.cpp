// -type tips end to end: the page record's bytes, the options, the string area's limit.
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recpack::test {
namespace {

// Runs the tool with the fixed -type tips, -content and -o arguments first and the case's options
// after them. The names are relative, so they resolve against the scratch directory that is passed
// to run, where the test writes page.html.
RunResult packTips(const ScratchDir& dir, const std::vector<std::string>& optional,
                   const std::string& content = "page.html", const std::string& output = "page.rec")
{
    std::vector<std::string> arguments = {"-type", "tips", "-content", content, "-o", output};
    // The options keep their order after the fixed arguments. The "a later value wins" case relies
    // on that order.
    arguments.insert(arguments.end(), optional.begin(), optional.end());
    return run(arguments, dir.path());
}

// One case pairs the options with the exact bytes expected before the content: the header followed
// by the string area.
struct PageCase {
    std::vector<std::string> optional;
    std::string prefix;  // header and string area
};

// Names each parameterised case by its arguments in GoogleTest's output, in place of a dump of its
// bytes.
void PrintTo(const PageCase& testCase, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    printArguments(testCase.optional, out);
}

class TipsPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(TipsPages, AreWrittenByteForByte)
{
    RECPACK_SKIP_UNLESS_ARGUMENTS_PASS(GetParam().optional);
    ScratchDir dir;
    std::string content;
    // Six hundred bytes cycling through 0 to 255, so every byte value, NUL and high bytes
    // included, must come through unchanged after the prefix.
    for (int i = 0; i < 600; ++i) {
        content.push_back(static_cast<char>(i & 0xFF));
    }
    dir.write("page.html", content);
    const RunResult result = packTips(dir, GetParam().optional);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A successful pack prints nothing on either stream.
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(dir.read("page.rec"), GetParam().prefix + content);
}

// These cases show that an option given an empty value, such as -nav "", yields the same twelve
// zero bytes as leaving it out, while "0" counts as a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, TipsPages,
    ::testing::Values(
        PageCase{{}, std::string(12, '\0')},
        PageCase{{"-menu", "MMMM", "-base", "x"}, hex("00 12 00 00 00 00 00 00 00 00 05 00 4D 4D 4D 4D 00")},
        PageCase{{"-next", "N", "-prev", "PP", "-status", "SSS", "-menu", "MMMM", "-nav", "1", "-done", "1"},
                 workedTipsPagePrefix()},
        PageCase{{"-menu", "m", "-status", "s", "-prev", "p", "-next", "n", "-done", "0", "-nav", "0",
                  "-base", "0"},
                 hex("00 FE 06 00 04 00 00 00 02 00 08 00 6E 00 70 00 73 00 6D 00")},
        PageCase{{"-nav", "0"}, hex("00 04 00 00 00 00 00 00 00 00 00 00")},
        PageCase{{"-nav", ""}, std::string(12, '\0')},
        // An empty -next is absent: the prev string takes offset 0.
        PageCase{{"-next", "", "-prev", "PP", "-menu", "M"},
                 hex("00 50 03 00 00 00 00 00 00 00 05 00 50 50 00 4D 00")},
        // Strings are stored byte for byte; a later value wins.
        PageCase{{"-status", "first", "-status", "\xc3\xa9\xff"},
                 hex("00 20 00 00 00 00 00 00 00 00 04 00 C3 A9 FF 00")}));

TEST(TipsPacker, AnEmptyContentFileEndsAfterTheStrings)
{
    ScratchDir dir;
    dir.write("page.html", "");
    // With empty content, the record stops right after the string area, with no trailing bytes.
    ASSERT_EQ(packTips(dir, {"-next", "N"}).exitCode, 0);
    EXPECT_EQ(dir.read("page.rec"), hex("00 80 00 00 00 00 00 00 00 00 02 00 4E 00"));
}

TEST(TipsPacker, TheStringAreaHoldsAtMost65535Bytes)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    dir.write("page.html", "C");
    // 40000 + 1 + 25533 + 1 = 65535 bytes.
    const std::string next(40000, 'n');
    const std::string menu(25533, 'm');
    // Each string is stored followed by one NUL, so these two fill the area exactly to its limit
    // of 65535 bytes.
    ASSERT_EQ(packTips(dir, {"-next", next, "-menu", menu}).exitCode, 0);
    EXPECT_EQ(dir.read("page.rec"), hex("00 90 41 9C 00 00 00 00 00 00 FF FF") + next + std::string(1, '\0') +
                                        menu + std::string(1, '\0') + "C");
}

}  // namespace
}  // namespace recpack::test

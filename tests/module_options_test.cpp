// Each module's options, run as a process: the first absent mandatory one is named, in the
// module's own order, and a value too long for its record is refused, before any file is
// created, opened or changed.
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace recpack::test {
namespace {

// One run's arguments and the option its error message must name.
struct MissingOptionCase {
    std::vector<std::string> arguments;
    std::string missing;
};

// Lets GoogleTest show a failing case as its argument list.
void PrintTo(const MissingOptionCase& testCase, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    printArguments(testCase.arguments, out);
}

class MissingOptions : public ::testing::TestWithParam<MissingOptionCase> {};

TEST_P(MissingOptions, NameTheFirstAbsentOneAndTouchNoFile)
{
    ScratchDir dir;
    // The run starts in an empty scratch folder, so any entry found there afterwards was made by
    // it.
    const RunResult result = run(GetParam().arguments, dir.path());
    EXPECT_EQ(result.err, "Argument " + GetParam().missing + " is required, but was not given.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The cases fix each module's order: midi asks for -name, then -midFile, then -o (a run given only
// -o is told of -name); wave asks for -file before -o; tips asks for -content before -o, and extra
// options such as -next or -nav do not change which is named.
INSTANTIATE_TEST_SUITE_P(
    Modules, MissingOptions,
    ::testing::Values(MissingOptionCase{{"-type", "midi", "-midFile", "song.mid", "-o", "song.rec"}, "-name"},
                      MissingOptionCase{{"-type", "midi", "-o", "song.rec"}, "-name"},
                      MissingOptionCase{{"-type", "midi", "-name", "S", "-o", "song.rec"}, "-midFile"},
                      MissingOptionCase{{"-type", "midi", "-name", "S"}, "-midFile"},
                      MissingOptionCase{{"-type", "midi", "-name", "S", "-midFile", "song.mid"}, "-o"},
                      MissingOptionCase{{"-type", "wave"}, "-file"},
                      MissingOptionCase{{"-type", "wave", "-o", "out.sdb"}, "-file"},
                      MissingOptionCase{{"-type", "wave", "-file", "a.wav"}, "-o"},
                      MissingOptionCase{{"-type", "tips"}, "-content"},
                      MissingOptionCase{{"-type", "tips", "-o", "page.rec", "-next", "n"}, "-content"},
                      MissingOptionCase{{"-type", "tips", "-content", "page.html", "-nav", "1"}, "-o"}));

// The arguments name in.bin and out.rec, which the test makes; the message is matched with a
// newline after it.
struct TooLongCase {
    std::vector<std::string> arguments;  // the input is in.bin, the output out.rec
    std::string message;
};

void PrintTo(const TooLongCase& testCase, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    printArguments(testCase.arguments, out);
}

class ValuesTooLong : public ::testing::TestWithParam<TooLongCase> {};

TEST_P(ValuesTooLong, AreRefusedBeforeAnyFileIsTouched)
{
    RECPACK_SKIP_UNLESS_ARGUMENTS_PASS(GetParam().arguments);
    ScratchDir dir;
    // Every file the arguments name exists, so the refusal can come only from a value's length:
    // in.bin as an input, and the 32-byte name below as the wave case's -file.
    dir.write("in.bin", "data");
    dir.write(std::string(32, 'w'), "RIFF");
    // Known content that any open for writing or truncation would change.
    dir.write("out.rec", "keep me");
    const RunResult result = run(GetParam().arguments, dir.path());
    EXPECT_EQ(result.err, GetParam().message + "\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(dir.read("out.rec"), "keep me");
}

// Each value is one byte over its limit: 249 over 248, 32 over 31, and the tips strings, each
// counted with one extra byte, one over 65535.
INSTANTIATE_TEST_SUITE_P(
    Modules, ValuesTooLong,
    ::testing::Values(
        TooLongCase{{"-type", "midi", "-name", std::string(249, 'n'), "-midFile", "in.bin", "-o", "out.rec"},
                    "Argument -name is longer than 248 bytes."},
        TooLongCase{{"-type", "wave", "-file", std::string(32, 'w'), "-o", "out.rec"},
                    "Argument -file is longer than 31 bytes."},
        // 40000 + 1 + 25534 + 1 = 65536 bytes.
        TooLongCase{{"-type", "tips", "-content", "in.bin", "-o", "out.rec", "-next", std::string(40000, 'n'),
                     "-menu", std::string(25534, 'm')},
                    "The tips page strings need more than 65535 bytes."}));

}  // namespace
}  // namespace recpack::test

// -type midi end to end: the MIDI song record's bytes, the option order and every failure.
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace recpack::test {
namespace {

RunResult packMidi(const ScratchDir& dir, const std::string& name, const std::string& input = "song.mid",
                   const std::string& output = "song.rec")
{
    return run({"-type", "midi", "-name", name, "-midFile", input, "-o", output}, dir.path());
}

struct RecordCase {
    const char* what;
    std::string name;
    std::string midi;
    std::string record;
};

void PrintTo(const RecordCase& testCase, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    *out << testCase.what;
}

class MidiRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MidiRecords, AreWrittenByteForByte)
{
    ScratchDir dir;
    dir.write("song.mid", GetParam().midi);
    const RunResult result = packMidi(dir, GetParam().name);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read("song.rec"), GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiRecords,
    ::testing::Values(RecordCase{"worked example", "Song", hex("01 02 03"),
                                 hex("50 4D 72 63 0B 00 53 6F 6E 67 00 01 02 03")},
                      RecordCase{"empty name", "", hex("01 02 03"), hex("50 4D 72 63 07 00 00 01 02 03")},
                      RecordCase{"empty MIDI file", "Song", "", hex("50 4D 72 63 0B 00 53 6F 6E 67 00")},
                      // Three characters, six bytes: measured in bytes, stored as given.
                      RecordCase{"UTF-8 name", "\xc3\xa4\xc3\xb6\xc3\xbc", hex("FF"),
                                 hex("50 4D 72 63 0D 00 C3 A4 C3 B6 C3 BC 00 FF")},
                      RecordCase{"248-byte name", std::string(248, 'n'), hex("AA BB"),
                                 hex("50 4D 72 63 FF 00") + std::string(248, 'n') + hex("00 AA BB")},
                      RecordCase{"bytes that text modes translate", "x", hex("00 0A 0D 1A FF 0D 0A"),
                                 hex("50 4D 72 63 08 00 78 00 00 0A 0D 1A FF 0D 0A")}),
    [](const auto& testCase) {
        std::string name = testCase.param.what;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(MidiPacker, CopiesLargeInputsWithEveryByteValue)
{
    ScratchDir dir;
    const std::string midi = patterned(std::size_t{3} * 1024 * 1024 + 7);
    dir.write("song.mid", midi);
    ASSERT_EQ(packMidi(dir, "Big").exitCode, 0);
    EXPECT_EQ(dir.read("song.rec"), hex("50 4D 72 63 0A 00") + "Big" + std::string(1, '\0') + midi);
}

TEST(MidiPacker, ReplacesALongerExistingOutput)
{
    ScratchDir dir;
    dir.write("song.mid", "A");
    dir.write("song.rec", std::string(1000, 'z'));
    ASSERT_EQ(packMidi(dir, "").exitCode, 0);
    EXPECT_EQ(dir.read("song.rec"), hex("50 4D 72 63 07 00 00") + "A");
}

TEST(MidiPacker, ReadsAPipeAndWritesToStandardOutput)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    RunOptions options;
    options.stdinBytes = hex("01 02 03");
    const RunResult result =
        run({"-type", "midi", "-name", "Song", "-midFile", "/dev/stdin", "-o", "/dev/stdout"}, dir.path(),
            options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, hex("50 4D 72 63 0B 00 53 6F 6E 67 00 01 02 03"));
}

// A test process may itself be started with its standard streams closed (a job with no input):
// the pipes made for a program then take their numbers, and must still be the program's own
// standard input, output and error, not closed as it starts.
TEST(MidiPacker, ReadsAPipeAndWritesToStandardOutputFromATestProcessWithClosedStreams)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    RunOptions options;
    options.stdinBytes = hex("01 02 03");
    for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE("closed: " + std::to_string(closed.size()));
        std::vector<int> saved;
        for (const int stream : closed) {
            saved.push_back(::fcntl(stream, F_DUPFD_CLOEXEC, 3));
            ::close(stream);
        }
        const RunResult packed =
            run({"-type", "midi", "-name", "Song", "-midFile", "/dev/stdin", "-o", "/dev/stdout"}, dir.path(),
                options);
        const RunResult refused = run({"-type", "midi"}, dir.path(), options);
        for (std::size_t i = 0; i < closed.size(); ++i) {
            ::dup2(saved[i], closed[i]);
            ::close(saved[i]);
        }
        EXPECT_EQ(packed.exitCode, 0);
        EXPECT_EQ(packed.err, "");
        EXPECT_EQ(packed.out, hex("50 4D 72 63 0B 00 53 6F 6E 67 00 01 02 03"));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, "Argument -name is required, but was not given.\n");
    }
}

// A file under /proc states 0 bytes and gives its content in pieces: every piece is copied,
// up to a read that gives nothing.
TEST(MidiPacker, CopiesAFileThatStatesNoSizeToItsEnd)
{
    const std::string path = "/proc/kallsyms";
    if (::access(path.c_str(), R_OK) != 0) {
        GTEST_SKIP() << path << " is not on this machine";
    }
    ScratchDir dir;
    const RunResult result = run({"-type", "midi", "-name", "k", "-midFile", path, "-o", "k.rec"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string content = readFile(path);
    ASSERT_GT(content.size(), 65536U);
    const std::string record = dir.read("k.rec");
    EXPECT_EQ(record.size(), 8 + content.size());
    EXPECT_TRUE(record.substr(8) == content);
}

// SOURCE_DATE_EPOCH is wave's alone: midi stores no date and does not read it.
TEST(MidiPacker, IgnoresSourceDateEpoch)
{
    ScratchDir dir;
    dir.write("a.mid", "MThd");
    RunOptions options;
    options.environment = {"SOURCE_DATE_EPOCH=not a number"};
    const RunResult result = run({"-type", "midi", "-name", "S", "-midFile", "a.mid", "-o", "a.rec"}, dir.path(), options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(dir.read("a.rec"), hex("50 4D 72 63 08 00 53 00") + "MThd");
}

}  // namespace
}  // namespace recpack::test

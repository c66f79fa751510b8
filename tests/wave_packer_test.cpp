// -type wave end to end: the sound database's bytes for the sizes around a record's
// boundary, the name field, the dates, the limits and an input that changes under us.
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace recpack::test {
namespace {

// The header with the two dates left out (offsets 36 to 43), which the test checks apart.
std::string headerWithoutDates(const std::string& name, std::uint32_t records)
{
    return name + std::string(32 - name.size(), '\0') + std::string(4, '\0') + std::string(16, '\0') +
           "datahWAV" + std::string(8, '\0') + std::string(1, static_cast<char>(records >> 8)) +
           std::string(1, static_cast<char>(records & 0xFF));
}

std::string withoutDates(const std::string& file)
{
    return file.substr(0, 36) + file.substr(44);
}

RunResult packWave(const ScratchDir& dir, const std::string& input, const std::string& output = "out.sdb")
{
    return run({"-type", "wave", "-file", input, "-o", output}, dir.path());
}

struct SizeCase {
    std::size_t size;
    std::string recordList;
};

void PrintTo(const SizeCase& testCase, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    *out << testCase.size << " bytes";
}

class WaveSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WaveSizes, GiveTheQuotientPlusOneRecords)
{
    ScratchDir dir;
    const std::string data = patterned(GetParam().size);
    dir.write("a.wav", data);
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const RunResult result = packWave(dir, "a.wav");
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");

    const std::string file = dir.read("out.sdb");
    const auto records = static_cast<std::uint32_t>(GetParam().recordList.size() / 8);
    EXPECT_EQ(withoutDates(file), headerWithoutDates("a.wav", records) + GetParam().recordList + data);
    ASSERT_GE(file.size(), 44U);
    EXPECT_EQ(file.substr(36, 4), file.substr(40, 4));
    const std::string earliest = bigEndian(before + 2082844886, 4);
    const std::string latest = bigEndian(after + 2082844886, 4);
    EXPECT_TRUE(file.substr(36, 4) >= earliest && file.substr(36, 4) <= latest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveSizes,
    ::testing::Values(SizeCase{0, hex("00000056 406F8000")}, SizeCase{1, hex("00000056 406F8000")},
                      SizeCase{65279, hex("00000056 406F8000")},
                      // The second record is empty: its offset is the file's end.
                      SizeCase{65280, hex("0000005E 406F8000 0000FF5E 406F8001")},
                      SizeCase{65281, hex("0000005E 406F8000 0000FF5E 406F8001")},
                      SizeCase{3 * 65280 + 5, hex("0000006E 406F8000 0000FF6E 406F8001"
                                                  "0001FE6E 406F8002 0002FD6E 406F8003")}));

TEST(WavePacker, StoresTheFileValueWholeInTheNameField)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    const std::string longest = "sub/" + std::string(27, 'w');
    for (const std::string& name : {std::string("sub/w.wav"), longest}) {
        dir.write(name, "RIFF");
        ASSERT_EQ(packWave(dir, name).exitCode, 0);
        EXPECT_EQ(withoutDates(dir.read("out.sdb")),
                  headerWithoutDates(name, 1) + hex("00000056 406F8000") + "RIFF");
    }
}

TEST(WavePacker, TwoRunsDifferOnlyInTheDates)
{
    ScratchDir dir;
    dir.write("a.wav", patterned(70000));
    for (const char* output : {"one.sdb", "two.sdb"}) {
        const RunResult result = packWave(dir, "a.wav", output);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_EQ(withoutDates(dir.read("one.sdb")), withoutDates(dir.read("two.sdb")));
}

TEST(WavePacker, RefusesAnInputTooLargeForTheRecordCount)
{
    ScratchDir dir;
    // A sparse file: 65535 * 65280 bytes would need 65536 records.
    dir.write("big.wav", "");
    std::filesystem::resize_file(dir / "big.wav", 4278124800ULL);
    dir.write("out.sdb", "old");
    const RunResult result = packWave(dir, "big.wav");
    EXPECT_EQ(result.err, "File \"big.wav\" is too large: at most 4278124799 bytes fit.\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(dir.read("out.sdb"), "");
}

// The largest input gives 65535 records. Its header and record list are read from a pipe that
// is then closed, so that the gigabytes behind them are never moved.
TEST(WavePacker, PacksTheLargestInputWith65535Records)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    dir.write("max.wav", "");
    std::filesystem::resize_file(dir / "max.wav", 4278124799ULL);
    RunOptions options;
    options.maxOutBytes = 78 + 8 * 65535 + 16;
    options.closeStdoutAtMax = true;
    const RunResult result =
        run({"-type", "wave", "-file", "max.wav", "-o", "/dev/stdout"}, dir.path(), options);
    EXPECT_EQ(result.signal, SIGPIPE) << result.err;
    ASSERT_EQ(result.out.size(), options.maxOutBytes);
    EXPECT_EQ(result.out.substr(76, 2), hex("FFFF"));
    EXPECT_EQ(result.out.substr(78, 8), hex("00080046 406F8000"));
    EXPECT_EQ(result.out.substr(78 + 8 * 65534, 8), hex("FF060246 40707FFE"));
    EXPECT_EQ(result.out.substr(78 + 8 * 65535), std::string(16, '\0'));
}

TEST(WavePacker, AMissingInputLeavesAnEmptyOutput)
{
    ScratchDir dir;
    const RunResult result = packWave(dir, "none.wav");
    EXPECT_EQ(result.err, "Could not open file \"none.wav\" for input.\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(dir.read("out.sdb"), "");
}

// A pipe or a socket can be read only once and states no size: a database needs its size
// before its bytes, so such an input is refused before anything is written.
TEST(WavePacker, RefusesAPipeOnStandardInput)
{
    RECPACK_POSIX_ONLY();
    for (const std::string& bytes : {std::string(), std::string("RIFF data")}) {
        ScratchDir dir;
        dir.write("out.sdb", "old");
        RunOptions options;
        options.stdinBytes = bytes;
        const RunResult result =
            run({"-type", "wave", "-file", "/dev/stdin", "-o", "out.sdb"}, dir.path(), options);
        EXPECT_EQ(result.err,
                  "File \"/dev/stdin\" is a pipe or socket: its size cannot be known before it is read.\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(dir.read("out.sdb"), "");
    }
}

TEST(WavePacker, RefusesANamedPipeAtOnceWithoutWaitingForAWriter)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "w.fifo").c_str(), 0600), 0);
    const RunResult result = packWave(dir, "w.fifo");
    EXPECT_EQ(result.err,
              "File \"w.fifo\" is a pipe or socket: its size cannot be known before it is read.\n");
    EXPECT_EQ(result.exitCode, 1);
}

// A device states no size: it is read through once to measure it, then again to copy it.
TEST(WavePacker, MeasuresADeviceByReadingIt)
{
    ScratchDir dir;
    const RunResult result = packWave(dir, "/dev/null");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(withoutDates(dir.read("out.sdb")),
              headerWithoutDates("/dev/null", 1) + hex("00000056 406F8000"));
}

// SOURCE_DATE_EPOCH, when set and not empty, gives both dates by the same formula as the
// clock; any value but decimal digits, or a time past the last one that the 32-bit date
// holds (2212122409), is refused before a file is touched.
TEST(WavePacker, TakesItsDatesFromSourceDateEpoch)
{
    const struct {
        const char* setting;
        const char* dates;  // empty: the current time
    } accepted[] = {
        {"SOURCE_DATE_EPOCH=0", "7C25B0D6"},
        {"SOURCE_DATE_EPOCH=1000000000", "B7C07AD6"},
        {"SOURCE_DATE_EPOCH=0001000000000", "B7C07AD6"},
        {"SOURCE_DATE_EPOCH=2212122409", "FFFFFFFF"},
        {"SOURCE_DATE_EPOCH=0002212122409", "FFFFFFFF"},
        {"SOURCE_DATE_EPOCH=", ""},
        {"SOURCE_DATE_EPOCH", ""},
    };
    ScratchDir dir;
    dir.write("a.wav", "RIFF");
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.setting);
        RunOptions options;
        options.environment = {c.setting};
        const auto before = static_cast<std::uint32_t>(std::time(nullptr) + 2082844886);
        const RunResult result = run({"-type", "wave", "-file", "a.wav", "-o", "out.sdb"}, dir.path(), options);
        const auto after = static_cast<std::uint32_t>(std::time(nullptr) + 2082844886);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string file = dir.read("out.sdb");
        EXPECT_EQ(file.substr(36, 4), file.substr(40, 4));
        if (*c.dates != '\0') {
            EXPECT_EQ(file.substr(36, 4), hex(c.dates));
        } else {
            EXPECT_GE(bigEndianAt(file, 36, 4), before);
            EXPECT_LE(bigEndianAt(file, 36, 4), after);
        }
    }

    const char* const refused[] = {"-1", "+1", " 1", "1 ", "1.5", "1e9", "0x10", "abc", "9223372036854775808",
                                   "99999999999999999999999"};
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        RunOptions options;
        options.environment = {std::string("SOURCE_DATE_EPOCH=") + value};
        const RunResult result = run({"-type", "wave", "-file", "a.wav", "-o", "new.sdb"}, dir.path(), options);
        EXPECT_EQ(result.err, std::string("SOURCE_DATE_EPOCH is \"") + value +
                                  "\", not a number of seconds since 1970-01-01 00:00:00 UTC.\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_FALSE(dir.exists("new.sdb"));
    }

    // Past the last date, the value would wrap to a date near 1904 and pass for it.
    dir.write("old.sdb", "old");
    const char* const late[] = {"2212122410", "4294967295", "4294967296", "00004294967296",
                                "9223372036854775807"};
    for (const char* value : late) {
        SCOPED_TRACE(value);
        RunOptions options;
        options.environment = {std::string("SOURCE_DATE_EPOCH=") + value};
        for (const char* output : {"new.sdb", "old.sdb"}) {
            const RunResult result =
                run({"-type", "wave", "-file", "a.wav", "-o", output}, dir.path(), options);
            EXPECT_EQ(result.err,
                      std::string("SOURCE_DATE_EPOCH is \"") + value +
                          "\", later than 2212122409 (2040-02-06 06:26:49 UTC), the last second a "
                          "sound database can hold.\n");
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
        }
        EXPECT_FALSE(dir.exists("new.sdb"));
        EXPECT_EQ(dir.read("old.sdb"), "old");
    }
}

// A file under /sys states 4096 bytes and holds fewer; it did not change, so it is measured by
// reading and packed whole.
TEST(WavePacker, PacksAFileThatStatesAWrongSizeWhole)
{
    const std::string path = "/sys/devices/system/cpu/online";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        GTEST_SKIP() << path << " is not on this machine";
    }
    ScratchDir dir;
    const std::string content = readFile(path);
    ASSERT_NE(static_cast<std::size_t>(status.st_size), content.size());
    const RunResult result = run({"-type", "wave", "-file", path, "-o", "out.sdb"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string file = dir.read("out.sdb");
    EXPECT_EQ(file.size(), 86 + content.size());
    EXPECT_EQ(file.substr(76, 10), hex("0001 00000056 406F8000"));
    EXPECT_EQ(file.substr(86), content);

    // Into a pipe, what was written cannot be written again.
    const RunResult piped = run({"-type", "wave", "-file", path, "-o", "/dev/stdout"}, dir.path());
    EXPECT_EQ(piped.err, "File \"" + path + "\" does not hold the size it states: it can be packed only into a regular file.\n");
    EXPECT_EQ(piped.exitCode, 1);
}

}  // namespace
}  // namespace recpack::test

// recpack-inspect end to end: records that recpack wrote are read back, checked and extracted
// exactly; every malformed record is refused with a line that says what is wrong and where.
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recpack::test {
namespace {

// Runs recpack-inspect rather than the default program: RECPACK_INSPECT_EXECUTABLE goes to run()
// through RunOptions, with the scratch directory as working directory, so relative paths in the
// arguments name files in it.
RunResult inspect(const ScratchDir& dir, const std::vector<std::string>& arguments)
{
    RunOptions options;
    options.executable = RECPACK_INSPECT_EXECUTABLE;
    return run(arguments, dir.path(), options);
}

// One way of packing and the inspect options that match it: inspect recognises the midi and wave
// records by itself, while the tips case needs -type tips, as the unrecognised fault case below
// says.
struct PackCase {
    std::vector<std::string> packOptions;  // after -type MODULE, with IN and OUT as the paths
    // Appended after -record out.rec -extract back.bin and before -format.
    std::vector<std::string> inspectOptions;
};

// Names a case in GoogleTest output by its two argument lists, separated by a space.
void PrintTo(const PackCase& testCase, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    printArguments(testCase.packOptions, out);
    *out << ' ';
    printArguments(testCase.inspectOptions, out);
}

// The value of the report's last field, contentLength, in either format.
std::string contentLength(const std::string& report, std::string_view format)
{
    // In JSON the key is matched with its quote, colon and space, so the word contentLength inside
    // a value does not match; in text the key is followed by padding spaces up to the value
    // column.
    const std::string key = format == "json" ? "\"contentLength\": " : "contentLength";
    // rfind, because contentLength is the last field of the report in both formats, so its final
    // occurrence is the field itself.
    const std::size_t at = report.rfind(key);
    if (at == std::string::npos) {
        // A report without the field gives a word that no size can equal, so the caller's
        // EXPECT_EQ fails and prints the report.
        return "absent";
    }
    // Skips the alignment spaces. For example "contentLength  3\n" gives begin at the "3" and end
    // at the newline, so "3"; in JSON "\"contentLength\": 3}\n" ends at the closing brace.
    const std::size_t begin = report.find_first_not_of(' ', at + key.size());
    const std::size_t end = report.find_first_of(format == "json" ? "}" : "\n", begin);
    return report.substr(begin, end - begin);
}

class InspectRoundTrip : public ::testing::TestWithParam<PackCase> {};

TEST_P(InspectRoundTrip, ExtractsExactlyWhatWasPacked)
{
    // Sizes around 65280 bytes, the length of a full sound database record in the reports below:
    // 65279 and 65280 sit just below and at it, 200001 spans several records, and 0 and 1 check
    // empty and one-byte content. Each size gets a fresh directory, so no file from the previous
    // size remains.
    for (const std::size_t size : {0UL, 1UL, 65279UL, 65280UL, 200001UL}) {
        ScratchDir dir;
        const std::string data = patterned(size);
        dir.write("in.bin", data);
        // Packs in.bin into out.rec with the case's own options; a failure here stops the case
        // before inspect runs.
        ASSERT_EQ(run(GetParam().packOptions, dir.path()).exitCode, 0);
        // -extract writes the wrapped content to back.bin, which each format's run overwrites, so
        // both formats are checked against the same packed record.
        std::vector<std::string> arguments = {"-record", "out.rec", "-extract", "back.bin"};
        arguments.insert(arguments.end(), GetParam().inspectOptions.begin(), GetParam().inspectOptions.end());
        for (const char* format : {"text", "json"}) {
            std::vector<std::string> withFormat = arguments;
            // Each format gets its own copy of the arguments, so the second run does not also
            // carry the first run's -format.
            withFormat.insert(withFormat.end(), {"-format", format});
            const RunResult result = inspect(dir, withFormat);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // The reported length must equal the packed size, and the extracted bytes must equal
            // the input exactly, in both formats.
            EXPECT_EQ(contentLength(result.out, format), std::to_string(size)) << result.out;
            EXPECT_EQ(dir.read("back.bin"), data) << size << " bytes, " << format;
        }
    }
}

// The midi name holds the UTF-8 bytes of é, so a non-ASCII name is packed and read back too.
INSTANTIATE_TEST_SUITE_P(
    Modules, InspectRoundTrip,
    ::testing::Values(
        PackCase{{"-type", "midi", "-name", "Song \xc3\xa9", "-midFile", "in.bin", "-o", "out.rec"}, {}},
        PackCase{{"-type", "wave", "-file", "in.bin", "-o", "out.rec"}, {}},
        PackCase{{"-type", "tips", "-content", "in.bin", "-o", "out.rec", "-next", "n.html", "-status",
                  "Tip \"1\"", "-menu", "index.html", "-nav", "1", "-base", "1"},
                 {"-type", "tips"}}));

TEST(Inspect, PrintsTheMidiExampleAsText)
{
    ScratchDir dir;
    // The six-byte header is the "PMrc" signature, the data offset byte 0x0B at offset 4 and a
    // reserved zero at offset 5; the zero-terminated name "Song" runs from offset 6, so the three
    // content bytes begin at 6 + 4 + 1 = 11.
    dir.write("song.rec", hex("50 4D 72 63 0B 00 53 6F 6E 67 00 01 02 03"));
    const RunResult result = inspect(dir, {"-record", "song.rec"});
    EXPECT_EQ(result.exitCode, 0);
    // Text pads every field name to one column, the longest name plus two spaces: "contentOffset"
    // is 13 characters, so values start at column 15.
    EXPECT_EQ(result.out, "type           \"midi\"\n"
                          "signature      \"PMrc\"\n"
                          "dataOffset     11\n"
                          "name           \"Song\"\n"
                          "contentOffset  11\n"
                          "contentLength  3\n");
}

// The wave example with both dates set to the value of time 0: made once, as every process of
// the tests makes the fault cases below from it when it starts.
const std::string& waveExample()
{
    // The 32-byte name field ("a.wav" and 27 zeros), 4 zero bytes holding the version at offset
    // 34, both raw dates 2082844886 at 36 and 40, 16 zeros, type "data" and creator "hWAV" at 60,
    // 8 zeros from the unique ID seed at 68, the record count 2 at 76, then two 8-byte entries
    // from 78: offsets 94 (0x5E) and 65374 (0xFF5E), attributes 0x40, unique IDs 0x6F8000 and
    // 0x6F8001. The 65281 content bytes end the file at 65375.
    static const std::string example = "a.wav" + std::string(27, '\0') + std::string(4, '\0') +
                                       hex("7C25B0D6 7C25B0D6") + std::string(16, '\0') + "datahWAV" +
                                       std::string(8, '\0') + hex("0002 0000005E 406F8000 0000FF5E 406F8001") +
                                       patterned(65281);
    // The static is built on the first call only; every later call returns the same string, which
    // the fault cases copy before they change it.
    return example;
}

TEST(Inspect, PrintsASoundDatabaseAsTextAndJson)
{
    ScratchDir dir;
    dir.write("a.sdb", waveExample());
    RunResult result = inspect(dir, {"-record", "a.sdb"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Entry 0 holds 65374 − 94 = 65280 bytes, and the last entry holds what remains of the file,
    // 65375 − 65374 = 1.
    EXPECT_EQ(result.out, "type                   \"wave\"\n"
                          "name                   \"a.wav\"\n"
                          "creationDate           2082844886 (1970-01-01 00:00:00 UTC)\n"
                          "modificationDate       2082844886 (1970-01-01 00:00:00 UTC)\n"
                          "databaseType           \"data\"\n"
                          "creator                \"hWAV\"\n"
                          "numberOfRecords        2\n"
                          "records[0].dataOffset  94\n"
                          "records[0].attributes  0x40\n"
                          "records[0].uniqueId    0x6F8000\n"
                          "records[0].length      65280\n"
                          "records[1].dataOffset  65374\n"
                          "records[1].attributes  0x40\n"
                          "records[1].uniqueId    0x6F8001\n"
                          "records[1].length      1\n"
                          "contentOffset          94\n"
                          "contentLength          65281\n");
    // JSON gives each date as an object with the raw value and the UTC text, and gives attributes
    // and unique IDs in decimal: 0x40 is 64 and 0x6F8000 is 7307264.
    result = inspect(dir, {"-record", "a.sdb", "-format", "json"});
    EXPECT_EQ(result.out,
              "{\"type\": \"wave\", \"name\": \"a.wav\", "
              "\"creationDate\": {\"raw\": 2082844886, \"utc\": \"1970-01-01 00:00:00\"}, "
              "\"modificationDate\": {\"raw\": 2082844886, \"utc\": \"1970-01-01 00:00:00\"}, "
              "\"databaseType\": \"data\", \"creator\": \"hWAV\", \"numberOfRecords\": 2, \"records\": ["
              "{\"dataOffset\": 94, \"attributes\": 64, \"uniqueId\": 7307264, \"length\": 65280}, "
              "{\"dataOffset\": 65374, \"attributes\": 64, \"uniqueId\": 7307265, \"length\": 1}], "
              "\"contentOffset\": 94, \"contentLength\": 65281}\n");
}

TEST(Inspect, PrintsTheTipsExampleAsJson)
{
    ScratchDir dir;
    // The three bytes after the prefix are the page's content, hence contentLength 3.
    dir.write("tip.rec",
              workedTipsPagePrefix() +
                  "C\xff\x01");
    const RunResult result = inspect(dir, {"-record", "tip.rec", "-type", "tips", "-format", "json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The flags 252 are 0xFC, the six highest bits. next, prev, status and menu each own a string,
    // laid out in that order in a 14-byte area: "N" at 0, "PP" at 2, "SSS" at 5 and "MMMM" at 9,
    // each with its zero byte. The content therefore starts at 12 + 14 = 26, after the 12-byte
    // header.
    EXPECT_EQ(
        result.out,
        "{\"type\": \"tips\", \"flags\": {\"value\": 252, \"set\": [\"next\", \"prev\", \"status\", "
        "\"menu\", \"done\", \"nav\"]}, \"stringAreaLength\": 14, \"strings\": {"
        "\"next\": {\"offset\": 0, \"text\": \"N\"}, \"prev\": {\"offset\": 2, \"text\": \"PP\"}, "
        "\"status\": {\"offset\": 5, \"text\": \"SSS\"}, \"menu\": {\"offset\": 9, \"text\": \"MMMM\"}}, "
        "\"contentOffset\": 26, \"contentLength\": 3}\n");
}

TEST(Inspect, EscapesBytesInTextAndJson)
{
    ScratchDir dir;
    // The name is a quote, the two UTF-8 bytes of é, the invalid byte 0xFF and the control byte
    // 0x01, then its zero byte; 6 + 5 + 1 puts the data at 12 (0x0C), with no content.
    dir.write("song.rec", hex("50 4D 72 63 0C 00") + "\"\xc3\xa9\xff\x01" + std::string(1, '\0'));
    // Text escapes the quote with a backslash and writes every byte outside printable ASCII as
    // \xHH, valid UTF-8 included.
    EXPECT_NE(inspect(dir, {"-record", "song.rec"}).out.find("name           \"\\\"\\xC3\\xA9\\xFF\\x01\"\n"),
              std::string::npos);
    EXPECT_NE(inspect(dir, {"-record", "song.rec", "-format", "json"})
                  .out.find("\"name\": \"\\\"\xc3\xa9\\uFFFD\\u0001\", \"nameHex\": \"22c3a9ff01\""),
              std::string::npos);
}

// Extracted to standard output, by "-" or by a path that leads to it, the wrapped bytes are
// all that standard output holds; no file named "-" is made.
TEST(Inspect, ExtractingToStandardOutputLeavesTheReportOut)
{
    ScratchDir dir;
    dir.write("a.sdb", waveExample());
    // "/dev/stdout" is a path that leads to standard output; it is skipped when programs run under
    // Wine.
    for (const char* target : {"-", "/dev/stdout"}) {
        if (std::string_view(target) != "-" && programsRunUnderWine()) {
            continue;
        }
        for (const char* format : {"text", "json"}) {
            const RunResult result =
                inspect(dir, {"-record", "a.sdb", "-extract", target, "-format", format});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print both 65 KB strings.
            EXPECT_TRUE(result.out == patterned(65281)) << target << ", " << format;
        }
    }
    // "-" stands for standard output, never for a file of that name in the directory.
    EXPECT_FALSE(dir.exists("-"));
    // A faulty record is refused with nothing extracted.
    dir.write("bad.sdb", std::string(waveExample()).replace(90, 1, "\x41"));
    const RunResult result = inspect(dir, {"-record", "bad.sdb", "-extract", "-"});
    EXPECT_EQ(result.err, "File \"bad.sdb\": entry 1's attributes at offset 90 are 0x41, not 0x40.\n");
    // The fault in entry 1 is found before any content byte is written, so standard output stays
    // empty.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
}

// A case's record, made when its test runs: every test process registers every case when it
// starts, and a wave case's record is 65 KB.
class RecordBytes {
public:
    // Moves the bytes into the lambda, which returns a copy each time the record is asked for;
    // this lets a case give a std::string, for example one from hex().
    RecordBytes(std::string bytes)  // NOLINT(google-explicit-constructor): the cases below give strings
        : make_([bytes = std::move(bytes)] { return bytes; })
    {
    }
    // A literal goes through std::string(const char*), which stops at the first zero byte, so
    // records holding zeros must be given as std::string, as the hex() and std::string(n, '\0')
    // cases are.
    RecordBytes(const char* bytes)  // NOLINT(google-explicit-constructor): and string literals
        : RecordBytes(std::string(bytes))
    {
    }
    // Takes a maker that builds the bytes only when called, as waveWith() and the last-record case
    // do, so the wave example is not built until a test runs.
    explicit RecordBytes(std::function<std::string()> make) : make_(std::move(make)) {}
    // Builds the record anew on each call; the fault test calls it once.
    std::string operator()() const { return make_(); }

private:
    std::function<std::string()> make_;
};

struct FaultCase {
    // The case's name in the test list; the name generator returns it unchanged, so it may hold
    // only letters, digits and underscores.
    const char* what;
    RecordBytes record;
    // Options appended after -record r -extract out, such as -type.
    std::vector<std::string> options;
    // The message between the "File \"r\": " prefix and the final period.
    std::string detail;
};

// A case shows as its name: printed as bytes, each would cost every test process a few
// milliseconds when it starts.
void PrintTo(const FaultCase& fault, std::ostream* out)  // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
{
    *out << fault.what;
}

class InspectFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InspectFaults, AreOneLineNamingWhatAndWhere)
{
    ScratchDir dir;
    // The record is built here, inside the test, not when the cases are registered.
    dir.write("r", GetParam().record());
    // -extract is given every time, so each case also checks that a refused record leaves no
    // extracted file.
    std::vector<std::string> arguments = {"-record", "r", "-extract", "out"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const RunResult result = inspect(dir, arguments);
    // The whole of standard error must be one line: the file name, the case's detail and a period.
    EXPECT_EQ(result.err, "File \"r\": " + GetParam().detail + ".\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(dir.exists("out"));
}

// replace() with a length of bytes.size() overwrites that many bytes in place, so the record keeps
// its 65375 bytes; empty bytes change nothing and only let size cut the record short.
std::string waveBytesWith(std::size_t offset, const std::string& bytes, std::size_t size = 0)
{
    std::string record = waveExample();
    record.replace(offset, bytes.size(), bytes);
    // A size of 0 keeps the whole record, so the default and an explicit 0 both give the
    // untruncated example.
    return size > 0 ? record.substr(0, size) : record;
}

// The wave example with bytes at offset, its first size bytes only if size is not 0.
RecordBytes waveWith(std::size_t offset, const std::string& bytes, std::size_t size = 0)
{
    // Captures offset, bytes and size by value, because the maker runs after this function has
    // returned.
    return RecordBytes([=] { return waveBytesWith(offset, bytes, size); });
}

// Given as a case's options, so inspect reads the record as the named type.
const std::vector<std::string> kWave = {"-type", "wave"};
const std::vector<std::string> kTips = {"-type", "tips"};

// Each case breaks one rule and names the offset, the value found and the value wanted. For
// example wave_list_past_end sets 3 entries and cuts the file to 100 bytes, so the list would end
// at 78 + 3 × 8 = 102; wave_count sets 1, so the list ends at 86 while entry 0 points to 94.
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectFaults,
    ::testing::Values(
        FaultCase{"midi_short", "PMrc\x0b", {}, "too short for a MIDI song record header: 5 of 6 bytes"},
        FaultCase{"midi_signature",
                  hex("50 4D 72 43 07 00 00"),
                  {"-type", "midi"},
                  "no \"PMrc\" signature at offset 0"},
        FaultCase{
            "midi_reserved", hex("50 4D 72 63 07 01 00"), {}, "reserved byte at offset 5 is 0x01, not 0"},
        FaultCase{"midi_unterminated",
                  hex("50 4D 72 63 0B 00 53 6F 6E 67"),
                  {},
                  "the song name at offset 6 has no terminating 0 byte"},
        FaultCase{"midi_data_offset",
                  hex("50 4D 72 63 0C 00 53 6F 6E 67 00 01"),
                  {},
                  "data offset 12 at offset 4 does not match the name, whose end puts the data at 11"},
        FaultCase{"unrecognised",
                  std::string(12, '\0'),
                  {},
                  "not a MIDI song record or a sound database; give -type tips for a tips page record"},
        // The file that a record wraps, given instead of the record.
        FaultCase{"midi_file",
                  hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"),
                  {},
                  "a MIDI file, not a record: recpack -type midi packs it into a MIDI song record"},
        FaultCase{"wave_file",
                  "RIFF....WAVE",
                  {},
                  "a wave file, not a record: recpack -type wave packs it into a sound database"},
        FaultCase{"wave_short", waveWith(0, "", 77), kWave,
                  "too short for a sound database header: 77 of 78 bytes"},
        FaultCase{"wave_creator", waveWith(64, "hWAX"), kWave,
                  "type and creator at offset 60 are not \"data\" and \"hWAV\""},
        FaultCase{"wave_name",
                  waveWith(0, std::string(32, 'n')),
                  {},
                  "the database name at offset 0 has no terminating 0 byte"},
        FaultCase{
            "wave_name_not_zero_filled",
            waveWith(31, "x"),
            {},
            "the database name at offset 0 is not zero-filled after its terminating 0 byte: offset 31 is "
            "0x78, not 0"},
        FaultCase{"wave_version", waveWith(34, hex("0001")), {}, "version at offset 34 is 0x01, not 0"},
        FaultCase{
            "wave_seed", waveWith(68, hex("00000100")), {}, "unique ID seed at offset 68 is 0x0100, not 0"},
        FaultCase{"wave_no_records", waveWith(76, hex("0000")), {}, "number of records at offset 76 is 0"},
        FaultCase{"wave_list_past_end",
                  waveWith(76, hex("0003"), 100),
                  {},
                  "the record list of 3 entries ends at offset 102, past the end of the file (100 bytes)"},
        FaultCase{"wave_count",
                  waveWith(76, hex("0001")),
                  {},
                  "number of records 1 at offset 76 does not match the record list: entry 0 points to offset "
                  "94, not 86"},
        FaultCase{"wave_record_before_the_last_too_short",
                  waveWith(86, hex("0000005D")),
                  {},
                  "entry 1 at offset 86 points to offset 93, not 65374, one record of 65280 bytes after the "
                  "previous entry's"},
        FaultCase{"wave_record_before_the_last_one_byte_short",
                  waveWith(86, hex("0000FF5D")),
                  {},
                  "entry 1 at offset 86 points to offset 65373, not 65374, one record of 65280 bytes after the "
                  "previous entry's"},
        FaultCase{"wave_two_entries_at_one_offset",
                  waveWith(86, hex("0000005E")),
                  {},
                  "entry 1 at offset 86 points to offset 94, not 65374, one record of 65280 bytes after the "
                  "previous entry's"},
        FaultCase{"wave_attributes",
                  waveWith(90, hex("00")),
                  {},
                  "entry 1's attributes at offset 90 are 0x00, not 0x40"},
        FaultCase{"wave_first_unique_id",
                  waveWith(83, hex("6F8001")),
                  {},
                  "entry 0's unique ID at offset 83 is 0x6F8001, not 0x6F8000"},
        FaultCase{"wave_unique_id_repeated",
                  waveWith(91, hex("6F8000")),
                  {},
                  "entry 1's unique ID at offset 91 is 0x6F8000, not 0x6F8001"},
        FaultCase{"wave_past_end",
                  waveWith(86, hex("0001FF5F")),
                  {},
                  "entry 1 at offset 86 points to offset 130911, past the end of the file (65375 bytes)"},
        FaultCase{"wave_last_record_too_long",
                  RecordBytes([] {
                      // A one-record database: the first 76 header bytes, a count of 1 and an
                      // entry at 78 pointing to 86 (0x56), then 65280 content bytes, one more than
                      // a last record may hold.
                      return waveBytesWith(0, "", 76) + hex("0001 00000056 406F8000") + std::string(65280, 'w');
                  }),
                  {},
                  "the last record, entry 0 at offset 78, begins at offset 86 and holds 65280 bytes; a last "
                  "record holds fewer than 65280"},
        FaultCase{"tips_short", std::string(11, '\0'), kTips,
                  "too short for a tips page record header: 11 of 12 bytes"},
        FaultCase{"tips_reserved", hex("01 00 00 00 00 00 00 00 00 00 00 00"), kTips,
                  "reserved byte at offset 0 is 0x01, not 0"},
        FaultCase{"tips_flag", hex("00 01 00 00 00 00 00 00 00 00 00 00"), kTips,
                  "reserved flag bit 0x01 at offset 1 is set"},
        FaultCase{"tips_area", hex("00 80 00 00 00 00 00 00 00 00 10 00 4E 00"), kTips,
                  "the string area of 16 bytes at offset 12 runs past the end of the file (14 bytes)"},
        FaultCase{"tips_offset", hex("00 C0 00 00 00 00 00 00 03 00 05 00 4E 00 50 50 00"), kTips,
                  "the prev string's offset 3 at offset 8 does not match the string area: expected 2"},
        FaultCase{"tips_unterminated", hex("00 80 00 00 00 00 00 00 00 00 02 00 4E 4E 00"), kTips,
                  "the next string at offset 12 has no terminating 0 byte"},
        FaultCase{"tips_absent", hex("00 00 05 00 00 00 00 00 00 00 00 00"), kTips,
                  "the menu string is absent but its offset at offset 2 is 5, not 0"},
        FaultCase{"tips_length", hex("00 80 00 00 00 00 00 00 00 00 04 00 4E 00 00 00"), kTips,
                  "string area length 4 at offset 10 does not match its strings, which take 2 bytes"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// Every refusal of the options or of the record's file comes before a line of the report is
// printed or a file is made.
TEST(Inspect, OptionsAndFilesFailLikeRecpacks)
{
    // Sets up a hard link and a symbolic link to song.rec for the same-file checks, and a
    // directory, which cannot be opened as a record.
    ScratchDir dir;
    dir.write("song.rec", hex("50 4D 72 63 07 00 00"));
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_hard_link(dir / "song.rec", dir / "hard.rec");
    std::filesystem::create_symlink("song.rec", dir / "soft.rec");
    // Each pair is an argument list and the one line it must give. Option names match exactly, so
    // "-Record" and misspellings are unknown, and a bare word such as "x.mid" or an empty argument
    // is reported as an unknown option.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-format", "json"}, "Argument -record is required, but was not given."},
        {{"-record", "song.rec", "-format", "xml"}, "Unknown format parameter xml."},
        {{"-record", "song.rec", "-type", "MIDI"}, "Unknown type parameter MIDI."},
        {{"-record", "song.rec", "-type"}, "Argument -type requires a value."},
        {{"-record", "song.rec", "-extrct", "x.mid"}, "Unknown option -extrct."},
        {{"-record", "song.rec", "-formt", "json"}, "Unknown option -formt."},
        {{"-formt", "json"}, "Unknown option -formt."},
        {{"-record", "song.rec", "-Record", "song.rec"}, "Unknown option -Record."},
        {{"-record", "song.rec", "x.mid", "-extract"}, "Unknown option x.mid."},
        {{"-record", "song.rec", "", "x"}, "Unknown option ."},
        {{"-record", "none.rec"}, "Could not open file \"none.rec\" for input."},
        {{"-record", "folder"}, "Could not open file \"folder\" for input."},
        {{"-record", "/dev/null"},
         "File \"/dev/null\": not a MIDI song record or a sound database; give -type tips for a tips page "
         "record."},
        {{"-record", "song.rec", "-extract", "./song.rec"},
         "Input file \"song.rec\" and output file \"./song.rec\" are the same file."},
        {{"-record", "song.rec", "-extract", "hard.rec"},
         "Input file \"song.rec\" and output file \"hard.rec\" are the same file."},
        {{"-record", "soft.rec", "-extract", "song.rec", "-format", "json"},
         "Input file \"soft.rec\" and output file \"song.rec\" are the same file."},
    };
    // Every refusal exits with 1 and leaves standard output empty.
    for (const auto& [arguments, message] : cases) {
        const RunResult result = inspect(dir, arguments);
        EXPECT_EQ(result.err, message + "\n");
        EXPECT_EQ(result.out, "") << message;
        EXPECT_EQ(result.exitCode, 1);
    }
    // No refusal wrote over the record: the same-file cases leave song.rec as it was, and x.mid
    // was never made.
    EXPECT_EQ(dir.read("song.rec"), hex("50 4D 72 63 07 00 00"));
    EXPECT_FALSE(dir.exists("x.mid"));
    // The extracted file is opened after the report, so that a report that cannot be written
    // leaves none behind.
    const RunResult result = inspect(dir, {"-record", "song.rec", "-extract", "nodir/x"});
    // Opening an output in a missing directory fails after the valid record's report, and the run
    // still exits with 1.
    EXPECT_EQ(result.err, "Could not open file \"nodir/x\" for output.\n");
    EXPECT_EQ(result.exitCode, 1);
}

// A record that is standard output itself, as with >>, is refused rather than read while it
// grows.
TEST(Inspect, RefusesToExtractARecordToItselfThroughStandardOutput)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    dir.write("song.rec", hex("50 4D 72 63 07 00 00") + "MThd");
    RunOptions options;
    options.executable = RECPACK_INSPECT_EXECUTABLE;
    // Standard output is song.rec itself, so -extract - would write into the record being read;
    // inspect sees that they are one file and refuses.
    options.stdoutPath = (dir / "song.rec").string();
    const RunResult result = run({"-record", "song.rec", "-extract", "-"}, dir.path(), options);
    EXPECT_EQ(result.err, "Input file \"song.rec\" and output file \"-\" are the same file.\n");
    EXPECT_EQ(result.exitCode, 1);
}

// A named pipe is not a record: it is refused at once, not waited on for a writer.
// A record from a pipe (- and /dev/stdin) or a named pipe is read as from a regular file:
// the same report, the same extracted bytes.
TEST(Inspect, ReadsARecordFromAPipeOrANamedPipe)
{
    RECPACK_POSIX_ONLY();
    ScratchDir dir;
    // 200000 bytes pack into four entries: three full records of 65280 bytes and a last one of
    // 4160.
    dir.write("big.wav", std::string(200000, 'w'));
    RunOptions pack;
    // A fixed SOURCE_DATE_EPOCH gives the packed dates one value, so every report of this record
    // is the same.
    pack.environment = {"SOURCE_DATE_EPOCH=0"};
    ASSERT_EQ(run({"-type", "wave", "-file", "big.wav", "-o", "big.sdb"}, dir.path(), pack).exitCode, 0);
    // The report of the record read as a regular file is the reference for every other way of
    // reading it.
    const RunResult direct = inspect(dir, {"-record", "big.sdb"});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    RunOptions options;
    options.executable = RECPACK_INSPECT_EXECUTABLE;
    // The record is fed on standard input for both "-" and "/dev/stdin".
    options.stdinBytes = dir.read("big.sdb");
    for (const char* name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        const RunResult piped = run({"-record", name, "-extract", "out.wav"}, dir.path(), options);
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.out, direct.out);
        // out.wav is overwritten by each run, so each name is checked on its own result.
        EXPECT_EQ(dir.read("out.wav"), dir.read("big.wav"));
    }
    // A named pipe is waited on until its writer has written the record and closed it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Inspect gets no bytes on standard input: the record comes only through the FIFO.
    options.stdinBytes.clear();
    options.stdoutPath = (dir / "report").string();
    options.stderrPath = (dir / "errors").string();
    // start() returns while inspect runs. Inspect opens the FIFO to read and writeFile opens it to
    // write, and each open waits for the other side. The report and errors go to files that are
    // read after finish() has waited for the exit.
    const int process = start({"-record", "fifo"}, dir.path(), options);
    writeFile(dir / "fifo", dir.read("big.sdb"));
    EXPECT_EQ(finish(process).exitCode, 0);
    EXPECT_EQ(dir.read("errors"), "");
    EXPECT_EQ(dir.read("report"), direct.out);
    // What is not a record is refused from a pipe as from a file, naming the path given.
    options = {};
    options.executable = RECPACK_INSPECT_EXECUTABLE;
    options.stdinBytes = "not a record";
    const RunResult refused = run({"-record", "-"}, dir.path(), options);
    EXPECT_EQ(refused.err,
              "File \"-\": not a MIDI song record or a sound database; give -type tips for a tips page "
              "record.\n");
    EXPECT_EQ(refused.exitCode, 1);
}

// -entries N shows a database's first and last N entries, the count of those left out in
// their place (text) or each shown entry's index (JSON); all of them when that is no fewer.
TEST(Inspect, EntriesShowsTheEndsOfALongRecordList)
{
    ScratchDir dir;
    dir.write("w.wav", std::string(400000, 'w'));
    RunOptions pack;
    pack.environment = {"SOURCE_DATE_EPOCH=0"};
    ASSERT_EQ(run({"-type", "wave", "-file", "w.wav", "-o", "w.sdb"}, dir.path(), pack).exitCode, 0);
    const std::string head = "type                   \"wave\"\n"
                             "name                   \"w.wav\"\n"
                             "creationDate           2082844886 (1970-01-01 00:00:00 UTC)\n"
                             "modificationDate       2082844886 (1970-01-01 00:00:00 UTC)\n"
                             "databaseType           \"data\"\n"
                             "creator                \"hWAV\"\n"
                             "numberOfRecords        7\n";
    const std::string tail = "contentOffset          134\n"
                             "contentLength          400000\n";
    // With 7 entries, -entries 1 shows entries 0 and 6 and a line for the 5 between. Entry 6
    // starts at 134 + 6 × 65280 = 391814 and holds 400000 − 391680 = 8320 bytes. contentOffset 134
    // is the 78-byte header plus 7 × 8 bytes of entries.
    RunResult result = inspect(dir, {"-record", "w.sdb", "-entries", "1"});
    EXPECT_EQ(result.out, head +
                              "records[0].dataOffset  134\n"
                              "records[0].attributes  0x40\n"
                              "records[0].uniqueId    0x6F8000\n"
                              "records[0].length      65280\n"
                              "records[1..5]          (5 left out)\n"
                              "records[6].dataOffset  391814\n"
                              "records[6].attributes  0x40\n"
                              "records[6].uniqueId    0x6F8006\n"
                              "records[6].length      8320\n" +
                              tail);
    EXPECT_EQ(result.exitCode, 0);
    result = inspect(dir, {"-record", "w.sdb", "-entries", "0"});
    // -entries 0 shows no entry, only the line for all seven.
    EXPECT_EQ(result.out, head + "records[0..6]          (7 left out)\n" + tail);
    // JSON adds "index" to each shown entry and has no line for those left out.
    result = inspect(dir, {"-record", "w.sdb", "-entries", "1", "-format", "json"});
    EXPECT_NE(result.out.find(
                  "\"numberOfRecords\": 7, \"records\": [{\"index\": 0, \"dataOffset\": 134, "
                  "\"attributes\": 64, \"uniqueId\": 7307264, \"length\": 65280}, {\"index\": 6, "
                  "\"dataOffset\": 391814, \"attributes\": 64, \"uniqueId\": 7307270, \"length\": 8320}], "),
              std::string::npos)
        << result.out;
    // Four at each end are all seven: the report is the whole one.
    EXPECT_EQ(inspect(dir, {"-record", "w.sdb", "-entries", "4"}).out,
              inspect(dir, {"-record", "w.sdb"}).out);
    // Refused values: empty, not digits, negative, fractional, and 20 digits, beyond the range of
    // a 64-bit unsigned integer. Each is refused before the report, with nothing on standard
    // output.
    for (const char* value : {"", "x", "-1", "1.5", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        result = inspect(dir, {"-record", "w.sdb", "-entries", value});
        EXPECT_EQ(result.err, std::string("Entries parameter ") + value + " is not a number.\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
    }
}

// Exit code 1 means no extracted file: a report that cannot be written is found out before a
// byte is extracted.
TEST(Inspect, AReportThatCannotBeWrittenLeavesNoExtractedFile)
{
    ScratchDir dir;
    dir.write("song.rec", hex("50 4D 72 63 07 00 00") + "MThd");
    RunOptions options;
    options.executable = RECPACK_INSPECT_EXECUTABLE;
    // /dev/full fails every write, so the report cannot be written; back.mid must not exist
    // afterwards.
    options.stdoutPath = "/dev/full";
    const RunResult result = run({"-record", "song.rec", "-extract", "back.mid"}, dir.path(), options);
    EXPECT_EQ(result.err, "Could not write to standard output.\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(dir.exists("back.mid"));
}

// A record cut or grown while -extract copies it ends the run with one line and exit code 1,
// and the extracted file is left as a failed recpack run leaves its output: empty and dated
// 1970. The run is held while it writes to standard output, a FIFO with a one-page buffer
// that the test reads: first the report (to a file) or the wrapped bytes (to standard
// output), then the record changes, then the rest is read.
TEST(Inspect, ARecordThatChangesWhileExtractedIsRefused)
{
    RECPACK_POSIX_ONLY();
    enum class Change { grown, cut };
    const struct {
        Change change;
        const char* extract;
    } cases[] = {
        {Change::grown, "out.wav"}, {Change::cut, "out.wav"}, {Change::grown, "-"}, {Change::cut, "-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.change == Change::grown ? "grown, to " : "cut, to ") + c.extract);
        ScratchDir dir;
        // 200 records: a report and a content far larger than the FIFO's buffer.
        std::filesystem::resize_file((dir.path() / "big.wav").string(),
                                     (dir.write("big.wav", ""), 200 * 65280));
        RunOptions pack;
        pack.environment = {"SOURCE_DATE_EPOCH=0"};
        ASSERT_EQ(run({"-type", "wave", "-file", "big.wav", "-o", "big.sdb"}, dir.path(), pack).exitCode, 0);
        const std::string fifo = (dir.path() / "stdout").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // O_NONBLOCK lets this open return with no writer yet; without it, open would wait for the
        // writer that start() makes below.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ::fcntl(reader, F_SETPIPE_SZ, 4096);
        ::fcntl(reader, F_SETFL, 0);
        // The two fcntl calls above shrink the FIFO's buffer to 4096 bytes and then clear
        // O_NONBLOCK, so the reads below wait for data.
        RunOptions options;
        options.executable = RECPACK_INSPECT_EXECUTABLE;
        options.stdoutPath = fifo;
        options.stderrPath = (dir.path() / "stderr").string();
        // Inspect writes the report or the content into the FIFO and blocks once its buffer is
        // full.
        const int process = start({"-record", "big.sdb", "-extract", c.extract}, dir.path(), options);
        char first = 0;
        // Reading one byte waits until inspect has begun writing; the record is changed only after
        // that.
        ASSERT_EQ(::read(reader, &first, 1), 1);
        const auto size = std::filesystem::file_size(dir.path() / "big.sdb");
        // Grows the record by one byte or cuts 70000 bytes, more than one 65280-byte record, off
        // its end.
        std::filesystem::resize_file(dir.path() / "big.sdb",
                                     c.change == Change::grown ? size + 1 : size - 70000);
        std::string rest(65536, '\0');
        // Drains the FIFO up to end of file, which comes when inspect exits and closes its end, so
        // inspect is never left blocked.
        while (::read(reader, rest.data(), rest.size()) > 0) {
        }
        ::close(reader);
        const RunResult result = finish(process);
        EXPECT_EQ(dir.read("stderr"), "File \"big.sdb\" changed while it was read.\n");
        EXPECT_EQ(result.exitCode, 1);
        // For a file target the output must be empty with modification time 0; for standard output
        // only the message and the exit code are checked.
        if (std::string_view(c.extract) != "-") {
            EXPECT_EQ(dir.read("out.wav"), "");
            EXPECT_EQ(dir.modifiedTime("out.wav"), 0);
        }
    }
}

TEST(Inspect, ShowsItsHelpAndVersion)
{
    ScratchDir dir;
    const std::string version = std::string("recpack-inspect ") + RECPACK_VERSION;
    // With no arguments, or with -help before -version, help is shown; arguments after it, even a
    // stray "1", and a record that does not exist do not stop it.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-help"}, {"-record", "x", "-help", "1"}, {"-help", "-version"}}) {
        const RunResult result = inspect(dir, arguments);
        EXPECT_EQ(result.exitCode, 0);
        // rfind from position 0 checks that the output starts with the version and the help's
        // first words.
        EXPECT_EQ(result.out.rfind(version + ": read a record back", 0), 0U) << result.out;
        EXPECT_NE(result.out.find("\n -version             print the version\n"), std::string::npos);
    }
    // With -version before -help, only the version line is printed, on standard output.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-version"}, {"-version", "1"}, {"-record", "x", "-version", "-help"}}) {
        const RunResult result = inspect(dir, arguments);
        EXPECT_EQ(result.out, version + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

}  // namespace
}  // namespace recpack::test

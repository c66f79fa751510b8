// Building the sound database header and record list entries: pure functions of the name,
// the record count and the time.
#include "formats/sound_database.h"
#include "support/bytes.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace recpack {
namespace {

using test::hex;

// Copies the built header's bytes into a string, so the tests can compare them whole and take
// substrings by offset.
std::string headerBytes(std::string_view name, std::uint32_t records, std::int64_t time)
{
    return std::string(bytesOf(buildSoundDatabaseHeader(name, records, time)));
}

TEST(SoundDatabaseHeader, MatchesTheFormatByteForByte)
{
    EXPECT_EQ(headerBytes("a.wav", 1, 0), hex("61 2E 77 61 76") + std::string(27, '\0') +
                                              hex("0000 0000"          // attributes, version
                                                  "7C25B0D6 7C25B0D6"  // creation, modification
                                                  "00000000 00000000"  // last backup, modification number
                                                  "00000000 00000000"  // app info, sort info
                                                  "64617461 68574156"  // data, hWAV
                                                  "00000000 00000000 0001"));  // seed, next list, count
}

TEST(SoundDatabaseHeader, StoresTheDateOfTheGivenTime)
{
    struct Case {
        std::int64_t time;
        std::string date;
    };
    const std::string reference = headerBytes("x", 1, 0);
    // This is the reference header with bytes 36 to 43, the creation and modification dates, cut
    // out.
    const std::string withoutDates = reference.substr(0, 36) + reference.substr(44);
    // The stored date is the time plus 2082844886, modulo 2^32: time 0 gives 0x7C25B0D6, which is
    // 2082844886. So the time 2^32 - 2082844886 + 5 wraps round to 5.
    for (const Case& c : {Case{0, hex("7C25B0D6")}, Case{1000000000, hex("B7C07AD6")},
                          // The sum wraps past 2^32.
                          Case{4294967296LL - 2082844886 + 5, hex("00000005")},
                          Case{4294967296LL - 2082844886 - 1, hex("FFFFFFFF")}}) {
        const std::string header = headerBytes("x", 1, c.time);
        EXPECT_EQ(header.substr(36, 4), c.date) << c.time;
        EXPECT_EQ(header.substr(40, 4), c.date) << c.time;
        EXPECT_EQ(header.substr(0, 36) + header.substr(44), withoutDates) << "only the dates follow the time";
        // Turning a date into a time and back gives the same date, even for the times whose sum
        // wrapped.
        EXPECT_EQ(databaseDate(unixTimeOf(databaseDate(c.time))), databaseDate(c.time));
    }
    EXPECT_EQ(unixTimeOf(0x7C25B0D6), 0);
    EXPECT_EQ(unixTimeOf(0xB7C07AD6), 1000000000);
}

TEST(SoundDatabaseHeader, NameFieldHoldsThirtyOneBytesAndAZero)
{
    const std::string name(31, 'N');
    const std::string header = headerBytes(name, 2, 0);
    // Thirty-one name bytes fill the field, and its 32nd byte is still zero.
    EXPECT_EQ(header.substr(0, 32), name + std::string(1, '\0'));
    EXPECT_EQ(header.substr(76, 2), hex("0002"));
}

TEST(SoundDatabase, RecordCountIsTheQuotientPlusOne)
{
    // The count is size / 65280 + 1. So 65279 gives 0 + 1 = 1, while 65280 gives 1 + 1 = 2, with
    // the second record empty.
    EXPECT_EQ(recordCount(0), 1U);
    EXPECT_EQ(recordCount(65279), 1U);
    EXPECT_EQ(recordCount(65280), 2U);
    EXPECT_EQ(recordCount(65281), 2U);
    // The largest input, 65535 * 65280 - 1 = 4278124799 bytes, gives 65534 + 1 = 65535 records,
    // the most a 16-bit count holds.
    EXPECT_EQ(recordCount(kMaxWaveInputBytes), 65535U);
    EXPECT_EQ(kMaxWaveInputBytes, 4278124799U);
}

TEST(RecordListEntry, LocatesEachRecordAfterTheList)
{
    // An entry is a 4-byte offset, then 0x40, then 0x6F8000 plus the index. The offset is 78 + 8 *
    // count + 65280 * index, so count 2 and index 1 give 94 + 65280 = 0xFF5E.
    EXPECT_EQ(std::string(bytesOf(buildRecordListEntry(1, 0))), hex("00000056 406F8000"));
    EXPECT_EQ(std::string(bytesOf(buildRecordListEntry(2, 0))), hex("0000005E 406F8000"));
    EXPECT_EQ(std::string(bytesOf(buildRecordListEntry(2, 1))), hex("0000FF5E 406F8001"));
    // The last entry of the largest database: 78 + 8 * 65535 + 65280 * 65534.
    EXPECT_EQ(std::string(bytesOf(buildRecordListEntry(65535, 65534))), hex("FF060246 40707FFE"));
}

}  // namespace
}  // namespace recpack

// The MIDI song record's header and prefix, built directly and held against the format's bytes.
#include "formats/midi_song_record.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace recpack {
namespace {

using test::hex;

// Each expected prefix is the four signature bytes, a two-byte little-endian data offset, the name
// and one zero byte; the offset counts all of these, so "Song" gives 4 + 2 + 4 + 1 = 11 (0B) and
// the empty name 7.
TEST(MidiSongRecord, PrefixIsSignatureDataOffsetNameAndTerminator)
{
    // Lengths are in bytes, not characters: the two-byte é makes "café" five bytes and offset 12
    // (0C), and a 248-byte name reaches 255 (FF).
    const struct {
        std::string name;
        std::string prefix;
    } cases[] = {
        {"Song", hex("50 4D 72 63 0B 00 53 6F 6E 67 00")},
        {"", hex("50 4D 72 63 07 00 00")},
        {std::string(248, 'n'), hex("50 4D 72 63 FF 00") + std::string(248, 'n') + std::string(1, '\0')},
        {"caf\xc3\xa9", hex("50 4D 72 63 0C 00 63 61 66 C3 A9 00")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildMidiSongPrefix(c.name), c.prefix) << c.name.size() << " bytes";
    }
}

TEST(MidiSongRecord, HeaderPointsPastTheNameAndItsTerminator)
{
    const MidiSongHeader header = buildMidiSongHeader(4);
    EXPECT_EQ(header.signature, kMidiSongSignature);
    EXPECT_EQ(header.dataOffset, 11);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(buildMidiSongHeader(kMaxSongNameBytes).dataOffset, 255);
}

}  // namespace
}  // namespace recpack

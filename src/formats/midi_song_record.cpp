/*
 * Builds the bytes that come before a MIDI song's data: a fixed header, then the song name and its
 * terminating zero. The header's dataOffset points just past that zero.
 */
#include "formats/midi_song_record.h"

#include "formats/byte_order.h"

namespace recpack {

MidiSongHeader buildMidiSongHeader(std::size_t nameLength)
{
    return MidiSongHeader{
        .signature = kMidiSongSignature,
        .dataOffset = static_cast<std::uint8_t>(sizeof(MidiSongHeader) + nameLength + 1),
        .reserved = 0,
    };
}

std::string buildMidiSongPrefix(std::string_view name)
{
    const MidiSongHeader header = buildMidiSongHeader(name.size());
    std::string prefix;
    prefix.reserve(sizeof header + name.size() + 1);
    prefix.append(bytesOf(header));
    prefix.append(name);
    // This zero is the + 1 counted in dataOffset.
    prefix.push_back('\0');
    return prefix;
}

}  // namespace recpack

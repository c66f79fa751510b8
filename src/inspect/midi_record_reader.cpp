/*
 * Recognises a MIDI song record by its leading signature and checks one in a fixed order: enough
 * bytes for the header, the signature, a zero reserved byte, a terminated name, then a dataOffset
 * that points just past that name. The first check to fail ends the run through recordFault, so
 * the report is built only for a record that passed them all.
 */
#include "inspect/midi_record_reader.h"

#include "formats/byte_order.h"
#include "formats/midi_song_record.h"
#include "inspect/fault_messages.h"

#include <cstddef>

namespace recpack::inspect {

bool isMidiSongRecord(InputFile& record)
{
    // A record shorter than the signature yields fewer bytes, so the comparison fails instead of
    // reading past its end.
    return readUpTo(record, 0, kMidiSongSignature.size()) == textOf(kMidiSongSignature);
}

Inspection inspectMidiRecord(InputFile& record, std::uint64_t fileSize)
{
    constexpr std::size_t nameAt = sizeof(MidiSongHeader);
    // The header, the longest name that dataOffset can point past, and its terminator.
    const std::string head = readUpTo(record, 0, nameAt + kMaxSongNameBytes + 1);
    // Only the header must be present here; a missing or cut-off name shows up below as an
    // unterminated name.
    if (head.size() < nameAt) {
        recordFault(record, faults::tooShort("MIDI song record", head.size(), nameAt));
    }
    const auto header = recordFrom<MidiSongHeader>(head.data());
    if (header.signature != kMidiSongSignature) {
        recordFault(record,
                    faults::noSignature(textOf(kMidiSongSignature), offsetof(MidiSongHeader, signature)));
    }
    if (header.reserved != 0) {
        recordFault(record,
                    faults::notZero("reserved byte", offsetof(MidiSongHeader, reserved), header.reserved));
    }
    // The search starts after the header, so zero bytes inside it do not count; npos means the
    // name runs past the maximum length or the file ends first.
    const std::size_t terminator = head.find('\0', nameAt);
    if (terminator == std::string::npos) {
        recordFault(record, faults::unterminated("song name", nameAt));
    }
    // For a name "Song", the terminator sits at nameAt + 4 and dataOffset must be nameAt + 5.
    if (header.dataOffset != terminator + 1) {
        recordFault(record, faults::dataOffsetMismatch(header.dataOffset,
                                                       offsetof(MidiSongHeader, dataOffset), terminator + 1));
    }

    Node report = Node::object();
    report.add("type", Node::text("midi"));
    report.add("signature", Node::text(textOf(header.signature)));
    report.add("dataOffset", Node::number(header.dataOffset));
    report.add("name", Node::text(std::string_view(head).substr(nameAt, terminator - nameAt)));
    // The terminator lies within bytes actually read, so dataOffset never exceeds fileSize and
    // contentLength cannot wrap.
    addContent(report, header.dataOffset, fileSize);
    return {std::move(report), header.dataOffset};
}

}  // namespace recpack::inspect

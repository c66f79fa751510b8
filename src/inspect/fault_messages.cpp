/*
 * Builds the text of each fault that recpack-inspect reports, with one function per fault. Each
 * function joins fixed words with the names and numbers it is given. Offsets, lengths and counts
 * print in decimal through number, while field values, attributes, unique IDs and flag bits print
 * in hex through hex. The option faults are whole sentences; the record details carry no final
 * period, because recordFault adds the file path and the period around them.
 */
#include "inspect/fault_messages.h"

#include "inspect/report.h"
#include "run/messages.h"

#include <initializer_list>

namespace recpack::inspect::faults {
namespace {

using messages::join;

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// Two digits a byte, as many bytes as the value needs.
std::string hex(std::uint64_t value)
{
    // Digits grow two at a time while set bits remain above them. 0x5 gives 2 digits, 0x1234 gives
    // 4 and 0x12345 gives 6.
    int digits = 2;
    // Stopping at 16 digits keeps the shift at 56 bits or less, below the 64-bit width of value.
    while (digits < 16 && (value >> (4 * digits)) != 0) {
        digits += 2;
    }
    return hexText(value, digits);
}

}  // namespace

// The option faults below end with their own period because no recordFault wraps them.
std::string unknownOption(std::string_view name)
{
    return join({"Unknown option ", name, "."});
}

std::string unknownFormat(std::string_view value)
{
    return join({"Unknown format parameter ", value, "."});
}

std::string badEntries(std::string_view value)
{
    return join({"Entries parameter ", value, " is not a number."});
}

// Any detail built below is wrapped here as File "path": detail. This is the only place the
// closing period is added.
std::string recordFault(std::string_view path, std::string_view detail)
{
    return join({"File \"", path, "\": ", detail, "."});
}

// These two messages name the format of a raw MIDI or wave file handed in instead of a record, so
// the reader can tell it apart from an unrecognised file.
std::string midiFileNotRecord()
{
    return "a MIDI file, not a record: recpack -type midi packs it into a MIDI song record";
}

std::string waveFileNotRecord()
{
    return "a wave file, not a record: recpack -type wave packs it into a sound database";
}

std::string notRecognised()
{
    return "not a MIDI song record or a sound database; give -type tips for a tips page record";
}

// For example, tooShort("tips page", 5, 12) reads "too short for a tips page header: 5 of 12
// bytes".
std::string tooShort(std::string_view what, std::uint64_t have, std::uint64_t need)
{
    return join({"too short for a ", what, " header: ", number(have), " of ", number(need), " bytes"});
}

std::string noSignature(std::string_view signature, std::uint64_t at)
{
    return join({"no \"", signature, "\" signature at offset ", number(at)});
}

// The offending value prints in hex and its offset in decimal.
std::string notZero(std::string_view field, std::uint64_t offset, std::uint64_t value)
{
    return join({field, " at offset ", number(offset), " is ", hex(value), ", not 0"});
}

std::string unterminated(std::string_view what, std::uint64_t offset)
{
    return join({"the ", what, " at offset ", number(offset), " has no terminating 0 byte"});
}

// at is where the field starts; offset is the first nonzero byte after that field's terminating
// zero.
std::string notZeroFilled(std::string_view what, std::uint64_t at, std::uint64_t offset, std::uint8_t value)
{
    return join({"the ", what, " at offset ", number(at),
                 " is not zero-filled after its terminating 0 byte: offset ", number(offset), " is ",
                 hex(value), ", not 0"});
}

// expected is the offset that the header size, the name length and the name's terminating zero add
// up to.
std::string dataOffsetMismatch(std::uint64_t dataOffset, std::uint64_t at, std::uint64_t expected)
{
    return join({"data offset ", number(dataOffset), " at offset ", number(at),
                 " does not match the name, whose end puts the data at ", number(expected)});
}

std::string notSoundDatabase(std::uint64_t at, std::string_view type, std::string_view creator)
{
    return join({"type and creator at offset ", number(at), " are not \"", type, "\" and \"", creator, "\""});
}

std::string noRecords(std::uint64_t at)
{
    return join({"number of records at offset ", number(at), " is 0"});
}

std::string listPastEnd(std::uint64_t records, std::uint64_t end, std::uint64_t size)
{
    return join({"the record list of ", number(records), " entries ends at offset ", number(end),
                 ", past the end of the file (", number(size), " bytes)"});
}

// expected is where entry 0 would point for a list of records entries, just past the header and
// the list.
std::string recordCountMismatch(std::uint64_t records, std::uint64_t at, std::uint64_t first,
                                std::uint64_t expected)
{
    return join({"number of records ", number(records), " at offset ", number(at),
                 " does not match the record list: entry 0 points to offset ", number(first), ", not ",
                 number(expected)});
}

// expected is the previous entry's offset plus recordSize.
std::string entryNotOneRecordOn(std::uint64_t index, std::uint64_t at, std::uint64_t offset,
                                std::uint64_t expected, std::uint64_t recordSize)
{
    return join({"entry ", number(index), " at offset ", number(at), " points to offset ", number(offset),
                 ", not ", number(expected), ", one record of ", number(recordSize),
                 " bytes after the previous entry's"});
}

std::string entryAttributes(std::uint64_t index, std::uint64_t at, std::uint8_t value, std::uint8_t expected)
{
    return join({"entry ", number(index), "'s attributes at offset ", number(at), " are ", hex(value),
                 ", not ", hex(expected)});
}

std::string entryUniqueId(std::uint64_t index, std::uint64_t at, std::uint32_t value, std::uint32_t expected)
{
    return join({"entry ", number(index), "'s unique ID at offset ", number(at), " is ", hex(value), ", not ",
                 hex(expected)});
}

std::string entryPastEnd(std::uint64_t index, std::uint64_t at, std::uint64_t offset, std::uint64_t size)
{
    return join({"entry ", number(index), " at offset ", number(at), " points to offset ", number(offset),
                 ", past the end of the file (", number(size), " bytes)"});
}

// The check behind this message only allows a final record that is shorter than a full record.
std::string lastRecordTooLong(std::uint64_t index, std::uint64_t at, std::uint64_t offset,
                              std::uint64_t length, std::uint64_t recordSize)
{
    return join({"the last record, entry ", number(index), " at offset ", number(at), ", begins at offset ",
                 number(offset), " and holds ", number(length), " bytes; a last record holds fewer than ",
                 number(recordSize)});
}

std::string stringAreaPastEnd(std::uint64_t length, std::uint64_t at, std::uint64_t size)
{
    return join({"the string area of ", number(length), " bytes at offset ", number(at),
                 " runs past the end of the file (", number(size), " bytes)"});
}

// expected is the running offset of the non-empty strings that come before this one in string-area
// order.
std::string stringOffsetMismatch(std::string_view name, std::uint64_t at, std::uint64_t offset,
                                 std::uint64_t expected)
{
    return join({"the ", name, " string's offset ", number(offset), " at offset ", number(at),
                 " does not match the string area: expected ", number(expected)});
}

// An absent string's offset field must stay 0, the value a built header leaves it at.
std::string absentStringOffset(std::string_view name, std::uint64_t at, std::uint64_t offset)
{
    return join({"the ", name, " string is absent but its offset at offset ", number(at), " is ",
                 number(offset), ", not 0"});
}

// used is the sum of length + 1 over the non-empty strings.
std::string stringAreaLengthMismatch(std::uint64_t length, std::uint64_t at, std::uint64_t used)
{
    return join({"string area length ", number(length), " at offset ", number(at),
                 " does not match its strings, which take ", number(used), " bytes"});
}

// With hex, the reserved bit 0x01 prints as two digits.
std::string reservedFlagSet(std::uint8_t bit, std::uint64_t at)
{
    return join({"reserved flag bit ", hex(bit), " at offset ", number(at), " is set"});
}

}  // namespace recpack::inspect::faults

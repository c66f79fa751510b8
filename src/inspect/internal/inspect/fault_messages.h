// recpack-inspect's own failure texts: an unknown option or -format, a record that is not a regular
// file, and the faults found in a record, each naming what is wrong and where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recpack::inspect::faults {

std::string unknownOption(std::string_view name);
std::string unknownFormat(std::string_view value);
std::string badEntries(std::string_view value);
// A fault found in a record: "File \"path\": " + detail + ".", detail being one of those below.
std::string recordFault(std::string_view path, std::string_view detail);

// The details of recordFault: what is wrong with a record and where. Offsets and field names
// come from the record types.
std::string midiFileNotRecord();
std::string waveFileNotRecord();
std::string notRecognised();
std::string tooShort(std::string_view what, std::uint64_t have, std::uint64_t need);
std::string noSignature(std::string_view signature, std::uint64_t at);
std::string notZero(std::string_view field, std::uint64_t offset, std::uint64_t value);
std::string unterminated(std::string_view what, std::uint64_t offset);
std::string notZeroFilled(std::string_view what, std::uint64_t at, std::uint64_t offset, std::uint8_t value);
std::string dataOffsetMismatch(std::uint64_t dataOffset, std::uint64_t at, std::uint64_t expected);
std::string notSoundDatabase(std::uint64_t at, std::string_view type, std::string_view creator);
std::string noRecords(std::uint64_t at);
std::string listPastEnd(std::uint64_t records, std::uint64_t end, std::uint64_t size);
std::string recordCountMismatch(std::uint64_t records, std::uint64_t at, std::uint64_t first,
                                std::uint64_t expected);
std::string entryNotOneRecordOn(std::uint64_t index, std::uint64_t at, std::uint64_t offset,
                                std::uint64_t expected, std::uint64_t recordSize);
std::string entryAttributes(std::uint64_t index, std::uint64_t at, std::uint8_t value, std::uint8_t expected);
std::string entryUniqueId(std::uint64_t index, std::uint64_t at, std::uint32_t value, std::uint32_t expected);
std::string entryPastEnd(std::uint64_t index, std::uint64_t at, std::uint64_t offset, std::uint64_t size);
std::string lastRecordTooLong(std::uint64_t index, std::uint64_t at, std::uint64_t offset,
                              std::uint64_t length, std::uint64_t recordSize);
std::string stringAreaPastEnd(std::uint64_t length, std::uint64_t at, std::uint64_t size);
std::string stringOffsetMismatch(std::string_view name, std::uint64_t at, std::uint64_t offset,
                                 std::uint64_t expected);
std::string absentStringOffset(std::string_view name, std::uint64_t at, std::uint64_t offset);
std::string stringAreaLengthMismatch(std::uint64_t length, std::uint64_t at, std::uint64_t used);
std::string reservedFlagSet(std::uint8_t bit, std::uint64_t at);

}  // namespace recpack::inspect::faults

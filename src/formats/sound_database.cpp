/*
 * Derives a sound database's header and record-list entries from a name, a Unix time and a record
 * count. Each entry's data offset assumes the list holds recordCount entries, so the header and
 * every entry must be built with the same count.
 */
#include "formats/sound_database.h"

#include <algorithm>

namespace recpack {

std::uint32_t databaseDate(std::int64_t unixTime)
{
    // unixTimeOf subtracts the same kDateOffset, so the two functions agree while unixTime +
    // kDateOffset fits in 32 bits.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(unixTime) + kDateOffset);
}

std::int64_t unixTimeOf(std::uint32_t date)
{
    return std::int64_t{date} - std::int64_t{kDateOffset};
}

std::uint32_t recordCount(std::uint64_t inputSize)
{
    // This is one more than the number of whole records in the input. An input 2.5 records long
    // gives 2 + 1 = 3 records, and the last one holds the remainder.
    return static_cast<std::uint32_t>(inputSize / kWaveRecordSize + 1);
}

SoundDatabaseHeader buildSoundDatabaseHeader(std::string_view name, std::uint32_t recordCount,
                                             std::int64_t unixTime)
{
    SoundDatabaseHeader header{};
    // A longer name is cut to kMaxDatabaseNameBytes. The value-initialised header leaves every
    // byte after the name zero.
    std::copy_n(name.begin(), std::min(name.size(), kMaxDatabaseNameBytes), header.name.begin());
    const std::uint32_t date = databaseDate(unixTime);
    header.creationDate = date;
    header.modificationDate = date;
    header.type = kDatabaseType;
    header.creator = kDatabaseCreator;
    header.numberOfRecords = recordCount;
    return header;
}

RecordListEntry buildRecordListEntry(std::uint32_t recordCount, std::uint32_t index)
{
    // The first record starts right after the header and a list of recordCount entries. Record
    // index then lies index whole records further on.
    const std::uint32_t firstRecord =
        static_cast<std::uint32_t>(sizeof(SoundDatabaseHeader) + sizeof(RecordListEntry) * recordCount);
    RecordListEntry entry{};
    entry.dataOffset = firstRecord + kWaveRecordSize * index;
    entry.attributes = kRecordAttributes;
    entry.uniqueId = kFirstUniqueId + index;
    return entry;
}

}  // namespace recpack

/*
 * Checks a sound database record file and builds its inspection report. inspectSoundDatabase reads
 * the fixed header and checks its fields through checkHeader. It then walks the record list with
 * forEachEntry to check each entry's data offset, attributes and unique ID, and finally the length
 * of the last record. The report joins headerReport with a table whose rows come from recordRows,
 * which walks the record list again from the file whenever the returned source is called.
 * isSoundDatabase is a separate, cheaper test that reads only the type and creator bytes.
 */
#include "inspect/sound_database_reader.h"

#include "formats/sound_database.h"
#include "inspect/fault_messages.h"
#include "run/fatal_error.h"
#include "run/messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace recpack::inspect {
namespace {

namespace fault = faults;

// How many record list entries are read at a time.
constexpr std::size_t kEntriesPerBlock = 4096;

// Records a fault naming the field and its file offset when a header value is not zero; a zero
// value records nothing.
void requireZero(const InputFile& record, std::string_view field, std::size_t offset, std::uint32_t value)
{
    if (value != 0) {
        recordFault(record, fault::notZero(field, offset, value));
    }
}

// The name ends at its first 0 byte, and the rest of the field is zero-filled.
void checkName(const InputFile& record, const SoundDatabaseHeader& header)
{
    constexpr std::size_t nameAt = offsetof(SoundDatabaseHeader, name);
    // terminator is end() when no byte is 0; the zero-fill check below then searches an empty
    // range and adds no second fault.
    const auto* terminator = std::find(header.name.begin(), header.name.end(), 0);
    if (terminator == header.name.end()) {
        recordFault(record, fault::unterminated("database name", nameAt));
    }
    const auto* filled =
        std::find_if(terminator, header.name.end(), [](std::uint8_t byte) { return byte != 0; });
    if (filled != header.name.end()) {
        // Example: for a name field holding 'a', 'b', 0, 0, 7, the terminator is at index 2 and
        // the first nonzero byte after it is at index 4, so the fault names offset nameAt + 4.
        const auto offset = nameAt + static_cast<std::size_t>(filled - header.name.begin());
        recordFault(record, fault::notZeroFilled("database name", nameAt, offset, *filled));
    }
}

void checkHeader(const InputFile& record, const SoundDatabaseHeader& header)
{
    // Type and creator are checked together and reported as one fault at the type's offset,
    // carrying the expected text of both.
    if (header.type != kDatabaseType || header.creator != kDatabaseCreator) {
        recordFault(record, fault::notSoundDatabase(offsetof(SoundDatabaseHeader, type),
                                                    textOf(kDatabaseType), textOf(kDatabaseCreator)));
    }
    checkName(record, header);
    requireZero(record, "attributes", offsetof(SoundDatabaseHeader, attributes), header.attributes.value());
    requireZero(record, "version", offsetof(SoundDatabaseHeader, version), header.version.value());
    requireZero(record, "last backup date", offsetof(SoundDatabaseHeader, lastBackupDate),
                header.lastBackupDate.value());
    requireZero(record, "modification number", offsetof(SoundDatabaseHeader, modificationNumber),
                header.modificationNumber.value());
    requireZero(record, "application info block", offsetof(SoundDatabaseHeader, appInfoBlock),
                header.appInfoBlock.value());
    requireZero(record, "sort info block", offsetof(SoundDatabaseHeader, sortInfoBlock),
                header.sortInfoBlock.value());
    requireZero(record, "unique ID seed", offsetof(SoundDatabaseHeader, uniqueIdSeed),
                header.uniqueIdSeed.value());
    requireZero(record, "next record list", offsetof(SoundDatabaseHeader, nextRecordList),
                header.nextRecordList.value());
    // A database must list at least one record; a count of zero is recorded as a fault.
    if (header.numberOfRecords.value() == 0) {
        recordFault(record, fault::noRecords(offsetof(SoundDatabaseHeader, numberOfRecords)));
    }
}

Node dateNode(std::uint32_t date)
{
    // Keeps both the raw header value and its conversion by unixTimeOf, so the report shows each.
    return Node::date(date, unixTimeOf(date));
}

Node headerReport(const SoundDatabaseHeader& header)
{
    // A string_view built from a char pointer stops at the first 0 byte, so only the name before
    // its terminator is reported.
    const auto* name = reinterpret_cast<const char*>(header.name.data());
    Node report = Node::object();
    report.add("type", Node::text("wave"));
    report.add("name", Node::text(std::string_view(name)));
    report.add("creationDate", dateNode(header.creationDate.value()));
    report.add("modificationDate", dateNode(header.modificationDate.value()));
    report.add("databaseType", Node::text(textOf(header.type)));
    report.add("creator", Node::text(textOf(header.creator)));
    report.add("numberOfRecords", Node::number(header.numberOfRecords.value()));
    return report;
}

// Calls visit(index, fileOffset, entry) for each entry of the record list, read in blocks
// straight from the file, so that the list is never held whole.
template <typename Visit> void forEachEntry(InputFile& record, std::uint32_t records, const Visit& visit)
{
    // The buffer holds kEntriesPerBlock entries, so memory stays fixed however many records the
    // header claims.
    std::array<char, sizeof(RecordListEntry) * kEntriesPerBlock> block{};
    std::uint32_t index = 0;
    while (index < records) {
        // Entry offsets are computed in 64 bits: the list starts right after the header, and index
        // times the entry size can exceed 32 bits.
        const std::uint64_t at = sizeof(SoundDatabaseHeader) + std::uint64_t{sizeof(RecordListEntry)} * index;
        // Example: with 5000 records the first pass reads 4096 entries and the second the
        // remaining 904, so want is smaller than the buffer only on the last block.
        const std::size_t want =
            std::min<std::size_t>(block.size(), std::size_t{records - index} * sizeof(RecordListEntry));
        // A short read of the list ends the run with the cannot-read message rather than visiting
        // partial entries.
        if (record.readAt(at, block.data(), want) != want) {
            fatalError(messages::cannotRead(record.path()));
        }
        for (std::size_t used = 0; used < want; used += sizeof(RecordListEntry), ++index) {
            // at + used is the entry's own file offset, passed on so that faults can point at its
            // exact bytes.
            visit(index, at + used, recordFrom<RecordListEntry>(block.data() + used));
        }
    }
}

// One entry of the record list, with the length of its record up to the next entry's data.
struct RecordRow {
    std::uint64_t dataOffset;
    std::uint64_t attributes;
    std::uint64_t uniqueId;
    // Bytes from this entry's data offset to the next entry's, or to the end of the file for the
    // last entry; 0 until known.
    std::uint64_t length;
};

// The record list's columns, and a row's cells in their order; the hexadecimal fields are
// shown with two digits a byte.
const std::vector<Column>& recordColumns()
{
    // Built once on first call and shared by every later call; a hex width is twice the byte size
    // of its entry field, so a 4-byte field would get 8 digits.
    static const std::vector<Column> columns = {
        {"dataOffset", 0},
        {"attributes", 2 * static_cast<int>(sizeof(RecordListEntry::attributes))},
        {"uniqueId", 2 * static_cast<int>(sizeof(RecordListEntry::uniqueId))},
        {"length", 0},
    };
    return columns;
}

Row cellsOf(const RecordRow& row)
{
    // The cells must stay in the order of recordColumns.
    return {row.dataOffset, row.attributes, row.uniqueId, row.length};
}

// The record list as table rows, each entry with the length up to the next entry's data.
RowSource recordRows(InputFile& record, std::uint32_t records, std::uint64_t fileSize)
{
    // The source captures record by reference, so the InputFile must outlive the returned
    // callable; each call reads the list again from the file.
    return [&record, records, fileSize](const auto& emit) {
        RecordRow row{};
        forEachEntry(record, records, [&](std::uint32_t index, std::uint64_t, const RecordListEntry& entry) {
            const std::uint64_t offset = entry.dataOffset.value();
            // A row is emitted only once the next entry's offset is known, since its length is the
            // difference. Example: offsets 100 and 65380 in a 70000-byte file give rows of length
            // 65280 and 4620.
            if (index > 0) {
                row.length = offset - row.dataOffset;
                emit(cellsOf(row));
            }
            row = {offset, entry.attributes, entry.uniqueId.value(), 0};
        });
        // The last row takes the rest of the file and is emitted after the walk ends.
        row.length = fileSize - row.dataOffset;
        emit(cellsOf(row));
    };
}

}  // namespace

bool isSoundDatabase(InputFile& record)
{
    constexpr std::size_t typeAt = offsetof(SoundDatabaseHeader, type);
    constexpr std::size_t creatorAt = offsetof(SoundDatabaseHeader, creator);
    // Only the bytes from the type field to the end of the creator field are read, so a file
    // shorter than that is not taken as a sound database.
    const std::size_t length = creatorAt + kDatabaseCreator.size() - typeAt;
    const std::string head = readUpTo(record, typeAt, length);
    // The creator is compared at its place relative to the type field, so any bytes between the
    // two fields are ignored.
    return head.size() == length && std::string_view(head).substr(0, kDatabaseType.size()) == textOf(kDatabaseType) &&
           std::string_view(head).substr(creatorAt - typeAt) == textOf(kDatabaseCreator);
}

Inspection inspectSoundDatabase(InputFile& record, std::uint64_t fileSize)
{
    const std::string head = readUpTo(record, 0, sizeof(SoundDatabaseHeader));
    // A file shorter than the header gets a tooShort fault carrying the number of bytes actually
    // read.
    if (head.size() < sizeof(SoundDatabaseHeader)) {
        recordFault(record, fault::tooShort("sound database", head.size(), sizeof(SoundDatabaseHeader)));
    }
    const auto header = recordFrom<SoundDatabaseHeader>(head.data());
    checkHeader(record, header);

    const std::uint32_t records = header.numberOfRecords.value();
    // listEnd is where the record data must begin: the header plus one entry per record, computed
    // in 64 bits.
    const std::uint64_t listEnd =
        sizeof(SoundDatabaseHeader) + std::uint64_t{sizeof(RecordListEntry)} * records;
    if (listEnd > fileSize) {
        recordFault(record, fault::listPastEnd(records, listEnd, fileSize));
    }
    std::uint64_t previousOffset = 0;
    forEachEntry(record, records, [&](std::uint32_t index, std::uint64_t at, const RecordListEntry& entry) {
        const std::uint64_t offset = entry.dataOffset.value();
        // The first record's data must start right after the list; otherwise the fault is charged
        // to the header's record count, since a wrong count moves listEnd.
        if (index == 0 && offset != listEnd) {
            recordFault(record,
                        fault::recordCountMismatch(records, offsetof(SoundDatabaseHeader, numberOfRecords),
                                                   offset, listEnd));
        }
        if (offset > fileSize) {
            recordFault(record, fault::entryPastEnd(index, at, offset, fileSize));
        }
        // Every record but the last holds 65280 bytes.
        if (index > 0 && offset != previousOffset + kWaveRecordSize) {
            recordFault(record, fault::entryNotOneRecordOn(index, at, offset, previousOffset + kWaveRecordSize,
                                                           kWaveRecordSize));
        }
        if (entry.attributes != kRecordAttributes) {
            recordFault(record, fault::entryAttributes(index, at + offsetof(RecordListEntry, attributes),
                                                       entry.attributes, kRecordAttributes));
        }
        // Unique IDs must run on from kFirstUniqueId with no gap, so entry 3 must carry
        // kFirstUniqueId + 3.
        if (entry.uniqueId.value() != kFirstUniqueId + index) {
            recordFault(record, fault::entryUniqueId(index, at + offsetof(RecordListEntry, uniqueId),
                                                     entry.uniqueId.value(), kFirstUniqueId + index));
        }
        // Kept across calls so that the next entry's spacing check and the last-record check can
        // use it.
        previousOffset = offset;
    });
    // The last record holds the rest: fewer than 65280 bytes.
    const std::uint64_t lastLength = fileSize - previousOffset;
    // Example: when the last entry's data starts at 65380 in a 70000-byte file, lastLength is 4620
    // and no fault is recorded.
    if (lastLength >= kWaveRecordSize) {
        // lastAt is the file offset of the last entry, one entry back from the list end.
        const std::uint64_t lastAt = listEnd - sizeof(RecordListEntry);
        recordFault(record, fault::lastRecordTooLong(records - 1, lastAt, previousOffset, lastLength,
                                                     kWaveRecordSize));
    }

    Node report = headerReport(header);
    // The table's rows come from recordRows, which reads the list again instead of reusing the
    // entries checked above.
    report.add("records", Node::table(recordColumns(), records, recordRows(record, records, fileSize)));
    addContent(report, listEnd, fileSize);
    // listEnd is returned as the offset where the record's content begins.
    return {std::move(report), listEnd};
}

}  // namespace recpack::inspect

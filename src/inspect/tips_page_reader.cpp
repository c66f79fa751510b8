/*
 * Checks a tips page record file and reports its header flags and strings. inspectTipsPage reads
 * the fixed header through readHeader and then the string area that follows it. readStrings checks
 * that each string whose flag is set sits packed in the area at the offset the header gives. The
 * bytes those strings take must equal the header's area length, and content begins right after the
 * area.
 */
#include "inspect/tips_page_reader.h"

#include "formats/tips_page_record.h"
#include "inspect/fault_messages.h"

#include <cstddef>
#include <string>
#include <vector>

namespace recpack::inspect {
namespace {

// The string area starts right after the fixed header, and every string offset counts from here.
constexpr std::size_t kStringAreaAt = sizeof(TipsPageHeader);

TipsPageHeader readHeader(InputFile& record)
{
    const std::string head = readUpTo(record, 0, sizeof(TipsPageHeader));
    if (head.size() < sizeof(TipsPageHeader)) {
        recordFault(record, faults::tooShort("tips page record", head.size(), sizeof(TipsPageHeader)));
    }
    const auto header = recordFrom<TipsPageHeader>(head.data());
    if (header.reserved != 0) {
        recordFault(record,
                    faults::notZero("reserved byte", offsetof(TipsPageHeader, reserved), header.reserved));
    }
    // Only the bits in tips_flags::reserved are checked here; the other bits are named by
    // flagNames.
    if ((header.flags & tips_flags::reserved) != 0) {
        recordFault(record, faults::reservedFlagSet(tips_flags::reserved, offsetof(TipsPageHeader, flags)));
    }
    return header;
}

// Names of the set bits, in kTipsFlags order; a set bit with no entry there is left out.
std::vector<std::string> flagNames(std::uint8_t flags)
{
    std::vector<std::string> set;
    for (const TipsFlag& flag : kTipsFlags) {
        if ((flags & flag.bit) != 0) {
            set.emplace_back(flag.name);
        }
    }
    return set;
}

// Checks each flagged string against the area, in the area's order, and adds it to strings.
// Returns the number of bytes the strings take.
std::uint32_t readStrings(const InputFile& record, const TipsPageHeader& header, std::string_view area,
                          Node& strings)
{
    std::uint32_t expected = 0;
    for (const TipsString& field : kTipsStrings) {
        // Each field's offset is read through its pointer to a header member.
        const std::uint32_t offset = (header.*field.offset).value();
        if ((header.flags & field.flag) == 0) {
            if (offset != 0) {
                recordFault(record, faults::absentStringOffset(field.name, field.offsetAt, offset));
            }
            continue;
        }
        // Strings must follow each other with no gap, in kTipsStrings order, so a present string
        // starts where the previous one's terminator ended.
        if (offset != expected) {
            recordFault(record, faults::stringOffsetMismatch(field.name, field.offsetAt, offset, expected));
        }
        const std::size_t end = area.find('\0', offset);
        if (offset >= area.size() || end == std::string_view::npos) {
            recordFault(record,
                        faults::unterminated(std::string(field.name) + " string", kStringAreaAt + offset));
        }
        Node& entry = strings.add(std::string(field.name), Node::object());
        entry.add("offset", Node::number(offset));
        entry.add("text", Node::text(area.substr(offset, end - offset)));
        // expected moves past the terminator. Example: next "a" and status "bc" present with prev
        // absent give next at 0, prev's offset 0, status at 2, and a total of 5.
        expected = static_cast<std::uint32_t>(end + 1);
    }
    return expected;
}

}  // namespace

Inspection inspectTipsPage(InputFile& record, std::uint64_t fileSize)
{
    const TipsPageHeader header = readHeader(record);
    const std::uint32_t areaLength = header.stringAreaLength.value();
    // Computed in 64 bits so that a large area length cannot wrap the offset.
    const std::uint64_t contentOffset = kStringAreaAt + std::uint64_t{areaLength};
    if (contentOffset > fileSize) {
        recordFault(record, faults::stringAreaPastEnd(areaLength, kStringAreaAt, fileSize));
    }
    const std::string area = readUpTo(record, kStringAreaAt, areaLength);

    Node report = Node::object();
    report.add("type", Node::text("tips"));
    report.add("flags", Node::flags(header.flags, flagNames(header.flags)));
    report.add("stringAreaLength", Node::number(areaLength));
    const std::uint32_t used = readStrings(record, header, area, report.add("strings", Node::object()));
    // A gap or trailing bytes after the last string show up as a mismatch between the bytes used
    // and the header's length.
    if (used != areaLength) {
        recordFault(record, faults::stringAreaLengthMismatch(
                                areaLength, offsetof(TipsPageHeader, stringAreaLength), used));
    }
    addContent(report, contentOffset, fileSize);
    return {std::move(report), contentOffset};
}

}  // namespace recpack::inspect

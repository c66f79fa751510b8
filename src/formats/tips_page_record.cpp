/*
 * Lays out a tips page's header and string area from a TipsPage. The header builder and the prefix
 * builder both walk kTipsStrings in the same order and both skip empty strings. Because of this,
 * each offset written into the header matches where the prefix places that string.
 */
#include "formats/tips_page_record.h"

#include <numeric>

namespace recpack {

std::uint64_t stringAreaLength(const TipsPage& page)
{
    return std::accumulate(kTipsStrings.begin(), kTipsStrings.end(), std::uint64_t{0},
                           [&page](std::uint64_t length, const TipsString& stored) {
                               const std::string_view text = page.*stored.text;
                               return text.empty() ? length : length + text.size() + 1;
                           });
}

TipsPageHeader buildTipsPageHeader(const TipsPage& page)
{
    TipsPageHeader header{};
    for (const TipsFlag& flag : kTipsFlags) {
        // done, nav and base only set a bit here, since kTipsStrings stores no text for them.
        if (!(page.*flag.value).empty()) {
            header.flags |= flag.bit;
        }
    }
    // For example, next "a" and menu "bc" with the others empty give next at 0, menu at 2 and a
    // length of 5. Absent strings keep offset 0 from value-initialisation.
    std::uint32_t offset = 0;
    for (const TipsString& stored : kTipsStrings) {
        const std::string_view text = page.*stored.text;
        if (!text.empty()) {
            header.*stored.offset = offset;
            offset += static_cast<std::uint32_t>(text.size() + 1);
        }
    }
    header.stringAreaLength = offset;
    return header;
}

std::string buildTipsPagePrefix(const TipsPage& page)
{
    const TipsPageHeader header = buildTipsPageHeader(page);
    std::string prefix;
    // The header's own length field sizes the buffer, and it counts the same bytes that the loop
    // below appends.
    prefix.reserve(sizeof header + header.stringAreaLength.value());
    prefix.append(bytesOf(header));
    for (const TipsString& stored : kTipsStrings) {
        const std::string_view text = page.*stored.text;
        if (!text.empty()) {
            prefix.append(text);
            prefix.push_back('\0');
        }
    }
    return prefix;
}

}  // namespace recpack

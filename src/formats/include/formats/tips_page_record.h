// The tips page record: a 12-byte header of flag bits and little-endian string locations,
// the string area (next, prev, status, menu, each zero-terminated), then the content file.
// Used by the tips packer and by recpack-inspect.
#pragma once

#include "formats/byte_order.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recpack {

struct TipsPageHeader {
    std::uint8_t reserved;
    std::uint8_t flags;
    u16le menuOffset;  // offsets count from the start of the string area
    u16le statusOffset;
    u16le nextOffset;
    u16le prevOffset;
    u16le stringAreaLength;
};
static_assert(sizeof(TipsPageHeader) == 12);

namespace tips_flags {
inline constexpr std::uint8_t hasNext = 0x80;
inline constexpr std::uint8_t hasPrev = 0x40;
inline constexpr std::uint8_t hasStatus = 0x20;
inline constexpr std::uint8_t hasMenu = 0x10;
inline constexpr std::uint8_t hasDone = 0x08;
inline constexpr std::uint8_t hasNav = 0x04;
inline constexpr std::uint8_t hasBase = 0x02;
// Never set by the packer; a reader refuses it.
inline constexpr std::uint8_t reserved = 0x01;
}  // namespace tips_flags

inline constexpr std::uint64_t kMaxStringAreaBytes = 65535;

// What a page shows. An empty string is not stored; a flag is set by a non-empty value.
struct TipsPage {
    std::string_view next = {};
    std::string_view prev = {};
    std::string_view status = {};
    std::string_view menu = {};
    std::string_view done = {};
    std::string_view nav = {};
    std::string_view base = {};
};

// A flag of byte 1: its name, its bit, and the page value that sets it.
struct TipsFlag {
    std::string_view name;
    std::uint8_t bit;
    std::string_view TipsPage::*value;
};

// Every flag, from the highest bit down.
inline constexpr std::array<TipsFlag, 7> kTipsFlags = {{
    {"next", tips_flags::hasNext, &TipsPage::next},
    {"prev", tips_flags::hasPrev, &TipsPage::prev},
    {"status", tips_flags::hasStatus, &TipsPage::status},
    {"menu", tips_flags::hasMenu, &TipsPage::menu},
    {"done", tips_flags::hasDone, &TipsPage::done},
    {"nav", tips_flags::hasNav, &TipsPage::nav},
    {"base", tips_flags::hasBase, &TipsPage::base},
}};

// A stored string: its name, its flag, its page value, and its offset field with that
// field's place in the header.
struct TipsString {
    std::string_view name;
    std::uint8_t flag;
    std::string_view TipsPage::*text;
    u16le TipsPageHeader::*offset;
    std::size_t offsetAt;
};

// The string area's order, which differs from the order of the header's offset fields.
inline constexpr std::array<TipsString, 4> kTipsStrings = {{
    {"next", tips_flags::hasNext, &TipsPage::next, &TipsPageHeader::nextOffset,
     offsetof(TipsPageHeader, nextOffset)},
    {"prev", tips_flags::hasPrev, &TipsPage::prev, &TipsPageHeader::prevOffset,
     offsetof(TipsPageHeader, prevOffset)},
    {"status", tips_flags::hasStatus, &TipsPage::status, &TipsPageHeader::statusOffset,
     offsetof(TipsPageHeader, statusOffset)},
    {"menu", tips_flags::hasMenu, &TipsPage::menu, &TipsPageHeader::menuOffset,
     offsetof(TipsPageHeader, menuOffset)},
}};

// The sum of length + 1 over the non-empty strings.
std::uint64_t stringAreaLength(const TipsPage& page);

// The header and the string area, ready to be written. The string area must fit
// kMaxStringAreaBytes.
std::string buildTipsPagePrefix(const TipsPage& page);

TipsPageHeader buildTipsPageHeader(const TipsPage& page);

}  // namespace recpack

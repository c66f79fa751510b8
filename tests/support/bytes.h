// Byte-string fixtures for the tests: hexadecimal literals, patterned contents and the
// fixed-order integers of the record formats, written and read independently of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recpack::test {

// Bytes from hexadecimal pairs, spaces ignored: hex("50 4D 72 63") is "PMrc".
std::string hex(std::string_view pairs);

// size bytes in which every value occurs and no short period repeats, so that a byte
// dropped, doubled or moved anywhere is seen.
std::string patterned(std::size_t size);

// value as width bytes, most significant first.
std::string bigEndian(std::uint64_t value, std::size_t width);

// The width-byte big-endian number at offset at of bytes.
std::uint32_t bigEndianAt(std::string_view bytes, std::size_t at, std::size_t width);

// The 2-byte little-endian number at offset at of bytes.
std::uint32_t littleEndian16At(std::string_view bytes, std::size_t at);

// The worked tips page: next "N", prev "PP", status "SSS", menu "MMMM", done and nav set. Its
// header and strings, the bytes before the content.
std::string workedTipsPagePrefix();

}  // namespace recpack::test

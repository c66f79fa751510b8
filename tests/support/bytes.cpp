/*
 * Test fixtures built from raw bytes: hexadecimal text turned into bytes, filler data that varies
 * with position, and integers written or read most significant byte first, or a 16-bit one least
 * significant byte first. The worked tips page prefix is produced with hex.
 */
#include "support/bytes.h"

#include <stdexcept>

namespace recpack::test {

std::string hex(std::string_view pairs)
{
    std::string bytes;
    int high = -1;
    for (char c : pairs) {
        if (c == ' ' || c == '\n') {
            continue;
        }
        // Each digit is read on its own in base 16, so a character that is not a hex digit makes
        // std::stoi throw std::invalid_argument; for example, "4E" gives 4 * 16 + 14 = 78.
        const int digit = std::stoi(std::string(1, c), nullptr, 16);
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits");
    }
    return bytes;
}

std::string patterned(std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The step of 131 moves each byte; i / 4099 shifts the cycle over long runs. For example,
        // i = 2 gives 262 & 0xFF = 6.
        data[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    }
    return data;
}

std::string bigEndian(std::uint64_t value, std::size_t width)
{
    std::string bytes(width, '\0');
    for (std::size_t i = 0; i < width; ++i) {
        // Byte width-1-i holds bits 8i and up, so 0x1234 at width 2 becomes 0x12 0x34; bits beyond
        // width bytes are dropped.
        bytes[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::uint32_t bigEndianAt(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // at() throws std::out_of_range past the end; with width above 4 the earliest bytes are
        // shifted out of the 32-bit result.
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

std::uint32_t littleEndian16At(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes.at(at)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
}

std::string workedTipsPagePrefix()
{
    return hex("00 FC 09 00 05 00 00 00 02 00 0E 00 4E 00 50 50 00 53 53 53 00 4D 4D 4D 4D 00");
}

}  // namespace recpack::test

// The fixed-order integer fields: each width stores its bytes in its own order, reads back
// what was stored, and keeps only the low bytes of a wider value.
#include "formats/byte_order.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace recpack {
namespace {

using test::hex;

// Assigns the value to a default-constructed field and returns the field's bytes as a string, so
// that they can be compared with the hex text of a case.
template <typename Field> std::string stored(std::uint32_t value)
{
    Field field;
    field = value;
    return std::string(bytesOf(field));
}

// Stores the value, then reads those bytes back through recordFrom as the same field type, so that
// any dropped high bytes show up in the returned value.
template <typename Field> std::uint32_t roundTrip(std::uint32_t value)
{
    Field field;
    field = value;
    return recordFrom<Field>(bytesOf(field).data()).value();
}

// One input value with its expected bytes at each of the four widths.
struct Case {
    std::uint32_t value;
    std::string u16be, u24be, u32be, u16le;
};

TEST(ByteOrder, StoresAndReadsBackEachWidth)
{
    for (const Case& c : {
             // For example, 0x6F8000 stores 8000 big-endian and 0080 little-endian in two bytes,
             // because only its low 16 bits are kept.
             Case{0, hex("0000"), hex("000000"), hex("00000000"), hex("0000")},
             Case{0x01, hex("0001"), hex("000001"), hex("00000001"), hex("0100")},
             Case{0x1234, hex("1234"), hex("001234"), hex("00001234"), hex("3412")},
             Case{0x6F8000, hex("8000"), hex("6F8000"), hex("006F8000"), hex("0080")},
             Case{0xFFFFFFFF, hex("FFFF"), hex("FFFFFF"), hex("FFFFFFFF"), hex("FFFF")},
             Case{0x89ABCDEF, hex("CDEF"), hex("ABCDEF"), hex("89ABCDEF"), hex("EFCD")},
         }) {
        EXPECT_EQ(stored<u16be>(c.value), c.u16be) << c.value;
        EXPECT_EQ(stored<u24be>(c.value), c.u24be) << c.value;
        EXPECT_EQ(stored<u32be>(c.value), c.u32be) << c.value;
        EXPECT_EQ(stored<u16le>(c.value), c.u16le) << c.value;
        // For 0x89ABCDEF, masking with 0xFFFF gives 0xCDEF, which matches the CDEF stored above.
        EXPECT_EQ(roundTrip<u16be>(c.value), c.value & 0xFFFFU);
        EXPECT_EQ(roundTrip<u24be>(c.value), c.value & 0xFFFFFFU);
        EXPECT_EQ(roundTrip<u32be>(c.value), c.value);
        EXPECT_EQ(roundTrip<u16le>(c.value), c.value & 0xFFFFU);
    }
}

}  // namespace
}  // namespace recpack

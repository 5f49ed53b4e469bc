/*
 * Compares CalcCRC with fixed Modbus CRC-16 answers, then checks which bytes a call covers. Each
 * KnownCrc runs through the same parameterized body. The later tests pass an offset and a count,
 * and expect ERangeError for a range that leaves the data.
 */
#include "ByteCursor.h"
#include "crc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pyralo;

namespace {
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
} // namespace

struct KnownCrc {
    std::vector<uint8_t> data;
    uint16_t crc;
};

class CrcKnownAnswers : public ::testing::TestWithParam<KnownCrc> {};

TEST_P(CrcKnownAnswers, MatchesCheckValue) {
    const auto& c = GetParam();
    EXPECT_EQ(CalcCRC(c.data, c.data.size()), c.crc);
}

// Empty input gives 0xFFFF, the value a Modbus CRC starts from, because no byte changes it.
INSTANTIATE_TEST_SUITE_P(Crc16Modbus, CrcKnownAnswers,
                         ::testing::Values(KnownCrc{bytes("123456789"), 0x4B37},
                                           KnownCrc{bytes("abc"), 0x5749},
                                           KnownCrc{{}, 0xFFFF},
                                           KnownCrc{{0x05}, 0x437F},
                                           KnownCrc{{0x33}, 0x55FF},
                                           KnownCrc{{0x1F, 0x01, 0x04}, 0x5540},
                                           KnownCrc{{0x10, 0x02}, 0xB18D},
                                           KnownCrc{{0xC0}, 0x10BF}));

TEST(Crc, OffsetOnlyCoversTheNamedBytes) {
    std::vector<uint8_t> shifted = {0xAA, 0x55, 0x10, '1', '2', '3', '4', 0x99};
    const std::vector<uint8_t> plain = bytes("1234");
    // Offset 3 skips AA 55 10 and count 4 stops before 0x99.
    EXPECT_EQ(CalcCRC(shifted, 3, 4), CalcCRC(plain, 4));
    EXPECT_EQ(ModbusCRC16(shifted, 3, 4), CalcCRC(plain, 4));
    shifted[0] = 0x00; // bytes before the offset do not matter
    EXPECT_EQ(CalcCRC(shifted, 3, 4), CalcCRC(plain, 4));
}

TEST(Crc, RangeBeyondTheDataIsAnError) {
    const std::vector<uint8_t> data(8, 0x42);
    EXPECT_THROW(CalcCRC(data, 9), ERangeError);
    EXPECT_THROW(CalcCRC(data, 5, 4), ERangeError);
    // Offset 9 is refused even for zero bytes; offset 8, just past the last byte, is still a valid
    // empty range.
    EXPECT_THROW(CalcCRC(data, 9, 0), ERangeError);
    EXPECT_NO_THROW(CalcCRC(data, 8, 0));
}

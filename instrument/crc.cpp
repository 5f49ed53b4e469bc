/*
 * Computes the CRC from tables built at compile time, eight bytes per round and then singly for
 * the rest. The checked functions all pass through ModbusCRC16, which tests the range before
 * calling the unchecked core. As there is no final xor, a result passed back in as crc continues
 * the sum over the next piece.
 */
#include "crc.h"

#include "ByteCursor.h"

#include <array>

namespace pyralo {
namespace {

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> CRCTable = makeTable();
static_assert(CRCTable[1] == 0xC0C1 && CRCTable[255] == 0x4040);

// Slicing by eight: Slices[k][b] is byte b's contribution followed by k zero
// bytes, so eight bytes take eight independent look-ups instead of a chain of
// eight (a firmware image is a megabyte).
constexpr std::array<std::array<uint16_t, 256>, 8> makeSlices() {
    std::array<std::array<uint16_t, 256>, 8> s{};
    s[0] = CRCTable;
    // Each slice advances the one before by one zero byte, the same step as the single-byte loop
    // with data 0.
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i)
            s[k][i] = static_cast<uint16_t>((s[k - 1][i] >> 8) ^ CRCTable[s[k - 1][i] & 0xFF]);
    return s;
}

constexpr auto Slices = makeSlices();

} // namespace

uint16_t crc16Modbus(const uint8_t* data, size_t size, uint16_t crc) noexcept {
    size_t i = 0;
    // With 20 bytes this runs twice and leaves four for the loop below.
    for (; i + 8 <= size; i += 8) {
        uint64_t v = 0;
        for (size_t j = 0; j < 8; ++j)
            v |= uint64_t(data[i + j]) << (8 * j);
        // The running value is 16 bits wide, so it affects only the first two bytes of the group.
        v ^= crc;
        // The first byte has seven more after it in the group and so uses Slices[7]; the last has
        // none and uses Slices[0].
        crc = static_cast<uint16_t>(Slices[7][v & 0xFF] ^ Slices[6][(v >> 8) & 0xFF] ^ Slices[5][(v >> 16) & 0xFF] ^
                                    Slices[4][(v >> 24) & 0xFF] ^ Slices[3][(v >> 32) & 0xFF] ^
                                    Slices[2][(v >> 40) & 0xFF] ^ Slices[1][(v >> 48) & 0xFF] ^ Slices[0][v >> 56]);
    }
    for (; i < size; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ CRCTable[(data[i] ^ crc) & 0xFF]);
    return crc;
}

uint16_t ModbusCRC16(std::span<const uint8_t> Data, size_t Offset, size_t Size) {
    // Written as a subtraction because Offset + Size could wrap around; the first test keeps the
    // difference from going below zero. For 10 bytes, offset 4 and size 7 fail, since only 6
    // remain.
    if (Offset > Data.size() || Size > Data.size() - Offset)
        throw ERangeError("CRC range beyond the end of the data");
    return crc16Modbus(Data.data() + Offset, Size);
}

uint16_t CalcCRC(std::span<const uint8_t> Data, size_t Size) { return ModbusCRC16(Data, 0, Size); }

uint16_t CalcCRC(std::span<const uint8_t> Data, size_t Offset, size_t Size) {
    return ModbusCRC16(Data, Offset, Size);
}

} // namespace pyralo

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

} // namespace

uint16_t crc16Modbus(const uint8_t* data, size_t size, uint16_t crc) noexcept {
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ CRCTable[(data[i] ^ crc) & 0xFF]);
    return crc;
}

uint16_t ModbusCRC16(std::span<const uint8_t> Data, size_t Offset, size_t Size) {
    if (Offset > Data.size() || Size > Data.size() - Offset)
        throw ERangeError("CRC range beyond the end of the data");
    return crc16Modbus(Data.data() + Offset, Size);
}

uint16_t CalcCRC(std::span<const uint8_t> Data, size_t Size) { return ModbusCRC16(Data, 0, Size); }

uint16_t CalcCRC(std::span<const uint8_t> Data, size_t Offset, size_t Size) {
    return ModbusCRC16(Data, Offset, Size);
}

} // namespace pyralo

// CRC-16/MODBUS (reflected 0xA001, init 0xFFFF, no final xor): the frame check of
// the instrument link, the firmware image checksum and the comparison-record check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pyralo {

// CRC of Size bytes of Data starting at Offset. Offset + Size beyond the data is
// a range error (ERangeError); Size 0 gives 0xFFFF.
uint16_t ModbusCRC16(std::span<const uint8_t> Data, size_t Offset, size_t Size);
uint16_t CalcCRC(std::span<const uint8_t> Data, size_t Size);
uint16_t CalcCRC(std::span<const uint8_t> Data, size_t Offset, size_t Size);

// Unchecked core for the hot paths that already know their bounds.
uint16_t crc16Modbus(const uint8_t* data, size_t size, uint16_t crc = 0xFFFF) noexcept;

} // namespace pyralo

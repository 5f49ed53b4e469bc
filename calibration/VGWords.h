// What the generator's converter is sent: the set-up, calibration and normal-mode
// words, and the amplitude word, plus the identity and settings of its bridge.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

namespace pyralo {

inline constexpr uint16_t VG_VENDOR_ID = 0x07A0;
inline constexpr uint16_t VG_PRODUCT_ID = 0x1025;
inline constexpr uint32_t SPIBAUD = 500000;

// The converter's full scale: the amplitude of code 2^24.
inline constexpr double VG_FULL_SCALE_VOLTS = 1.61244;

inline constexpr std::array<uint8_t, 3> VG_SETUP_WORD{0x24, 0x20, 0xA0};
inline constexpr std::array<uint8_t, 3> VG_CALIBRATION_WORD{0x24, 0x20, 0xA1};
inline constexpr std::array<uint8_t, 3> VG_NORMAL_MODE_WORD{0x24, 0x20, 0xE0};
inline constexpr uint8_t VG_AMPLITUDE_COMMAND = 0x40;

// SPI settings of the converter: chip select on GP4, mode 1.
inline constexpr uint32_t VG_CS_MASK = 0x10;
inline constexpr uint32_t VG_IDLE_CS = 0x1FF;
inline constexpr uint32_t VG_ACTIVE_CS = 0x1EF;
// The output switch: GP0, low = on.
inline constexpr uint32_t VG_OUTPUT_PIN = 0x01;

class EAmplitudeRange : public std::range_error {
public:
    using std::range_error::range_error;
};

// round(amplitude * 2^24 / 1.61244), halves to even. An amplitude below 0, at or
// above full scale, or not a number throws EAmplitudeRange: its code would not
// fit the converter's 24 bits and wrap into a small voltage.
uint32_t AmplitudeCode(float amplitude);
// 40, then the code most significant byte first.
std::array<uint8_t, 4> AmplitudeWord(float amplitude);
// The voltage a code puts out.
double AmplitudeOfCode(uint32_t code);

} // namespace pyralo

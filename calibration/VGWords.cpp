/*
 * Converts between volts and the converter's 24-bit code, and packs a code behind its command
 * byte. For 0.5 V the code is 5202431 (0x4F61FF), so the word is 40 4F 61 FF.
 */
#include "VGWords.h"

#include <cfenv>
#include <cmath>
#include <string>

namespace pyralo {

uint32_t AmplitudeCode(float amplitude) {
    const double volts = amplitude;
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(volts >= 0.0 && volts < VG_FULL_SCALE_VOLTS))
        throw EAmplitudeRange("Amplitude " + std::to_string(volts) +
                              " V is out of the generator's range (0 to below 1.61244 V).");
    // The caller's rounding mode is put back after the one rounding that needs ties to even.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double code = std::nearbyint(volts * 16777216.0 / VG_FULL_SCALE_VOLTS);
    std::fesetround(mode);
    // Just below full scale can still round up to 2^24.
    if (code >= 16777216.0)
        throw EAmplitudeRange("Amplitude " + std::to_string(volts) +
                              " V is out of the generator's range (0 to below 1.61244 V).");
    return static_cast<uint32_t>(code);
}

std::array<uint8_t, 4> AmplitudeWord(float amplitude) {
    const uint32_t code = AmplitudeCode(amplitude);
    return {VG_AMPLITUDE_COMMAND, static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
            static_cast<uint8_t>(code)};
}

double AmplitudeOfCode(uint32_t code) { return (code & 0xFFFFFF) * VG_FULL_SCALE_VOLTS / 16777216.0; }

} // namespace pyralo

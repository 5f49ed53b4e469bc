/*
 * Turns an input voltage into the raw count and the corrected reading of a simulated converter.
 * The work is pure arithmetic on the arguments with no stored state, so the same voltage, settings
 * and sample index give the same sample.
 */
#include "AnalogFrontEnd.h"

#include <algorithm>
#include <cmath>

namespace pyralo {
namespace {

int32_t noiseCounts(const TAnalogFrontEnd& fe, uint64_t index) {
    if (fe.NoiseCounts <= 0)
        return 0;
    uint64_t x = fe.Seed * 0x9E3779B97F4A7C15ULL + index;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    // A count of 3 gives a width of 7: the remainder 0 to 6, less 3, lies between -3 and 3.
    const uint64_t width = 2 * static_cast<uint64_t>(fe.NoiseCounts) + 1;
    return static_cast<int32_t>(x % width) - fe.NoiseCounts;
}

// Clamped before the cast, because converting a double outside the range of int32_t is undefined.
int32_t clampToInt32(double v) {
    return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

} // namespace

TAnalogInputSample sampleAnalogInput(double inputVolts, TPGA pga, const TAnalogInputCorrection& correction,
                                     const TAnalogFrontEnd& fe, uint64_t sampleIndex) {
    // A gain beyond the table uses the last entry.
    const size_t g = std::min<size_t>(pga, PGACount - 1);
    // The table value counts as microvolts here, matching the input scaled by 1e6 below.
    const double converterSpanMicroVolts = NominalFullScaleVolts[g] * ConverterHeadroom;
    const double inputMicroVolts = inputVolts * 1e6 * (1.0 + fe.GainErrorPpm / 1e6);
    const double ideal = std::round(inputMicroVolts / converterSpanMicroVolts * NominalFullScaleCounts[g]);
    const double raw = std::clamp(ideal + fe.OffsetCounts + noiseCounts(fe, sampleIndex), -8388608.0, 8388607.0);
    // A Span of 0 falls back to the nominal counts, which avoids a division by zero.
    const double span = correction.Span != 0 ? correction.Span : NominalFullScaleCounts[g];
    const double nanoVolts = (raw - correction.Offset) / span * converterSpanMicroVolts * 1000.0;
    return TAnalogInputSample{static_cast<int32_t>(raw), clampToInt32(nanoVolts)};
}

} // namespace pyralo

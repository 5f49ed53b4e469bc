// The analog input as the calibration sees it. The converter spans 25/24 of the
// nominal full scale of the selected gain with 2^23 counts, so the default
// corrections (Offset 0, Span 8388608) read an ideal input exactly and a
// calibration computes Offset = counts at 0 V, Span = counts at 25/24 full scale.
//   raw       = round(Vin * (1 + GainErrorPpm/1e6) / (FS[pga] * 25/24) * 2^23)
//               + OffsetCounts + noise, clamped to the 24-bit range
//   NanoVolts = (raw - Offset) / Span * FS[pga] * 25/24 * 1000   (Span != 0)
// Counts carries raw; NanoVolts the reading after correction.
#pragma once

#include "QvTypes.h"

#include <cstdint>

namespace pyralo {

struct TAnalogFrontEnd {
    int32_t OffsetCounts = 0;  // converter offset of this simulated unit
    int32_t GainErrorPpm = 0;  // gain error of this simulated unit
    int32_t NoiseCounts = 3;   // peak deterministic noise
    uint64_t Seed = 1;
};

constexpr double ConverterHeadroom = 25.0 / 24.0;

TAnalogInputSample sampleAnalogInput(double inputVolts, TPGA pga, const TAnalogInputCorrection& correction,
                                     const TAnalogFrontEnd& frontEnd, uint64_t sampleIndex);

} // namespace pyralo

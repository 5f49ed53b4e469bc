// Recorded calibration points and the adjustment factors computed from them.
// Pure: the points of the as-received cycle go in, a complete set of factors or
// the reason there is none comes out. Nothing is half-computed: either every
// gain passes the plausibility checks or no factors are returned.
#pragma once

#include "CalibrationState.h"
#include "QvTypes.h"

#include <array>
#include <optional>
#include <string>

namespace pyralo {

struct TCalibrationPoint {
    double AgilentVoltage = 0; // reference meter's stable mean, microvolts
    double PyraloVoltage = 0;  // instrument's stable filtered reading, microvolts
    int32_t RawCounts = 0;     // instrument's stable filtered counts
};

struct TCalibrationLine {
    TCalibrationPoint ZeroScale, FullScale;
};

using TCalibrationSet = std::array<TCalibrationLine, PGACount>;

// How far computed factors may lie from the nominal ones before they are taken
// for a wrong set-up (wrong voltage, wrong gain, disconnected input) rather
// than the unit's own error. A sound unit is off by far less than this.
constexpr double MaxSpanDeviation = 0.10;       // of NominalFullScaleCounts
constexpr double MaxOffsetCounts = 838861;      // 10 % of the nominal span

struct FactorResult {
    std::optional<TCalibrationSettings> Settings;
    std::string Error; // names the gain; empty when Settings holds
};

// New factors for every gain from the as-received points. base supplies the
// fields the instrument keeps (RecordVersion, Dummy01); date is the new
// calibration date.
FactorResult calcNewCalFactors(const TCalibrationSet& before, const TCalibrationSettings& base,
                               const TClockDate& date);

// Offset 0 and the nominal span for every gain.
TAnalogInputCorrections defaultCalFactors();

// Why a set of factors must not be sent, or empty. A span of 0 would make the
// instrument divide by zero.
std::string unsendableFactors(const TAnalogInputCorrections& factors);

} // namespace pyralo

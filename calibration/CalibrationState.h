// Where a calibration stands: the cycle, the point being measured, and the
// stability limits that point is judged by. Shared by the readings, the step
// table and the window.
#pragma once

#include "QvTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace pyralo {

enum TCalibrationState : uint8_t {
    csIdle = 0,
    csZero1x, csZero2x, csZero4x, csZero8x, csZero16x, csZero32x, csZero64x,
    csSpan1x, csSpan2x, csSpan4x, csSpan8x, csSpan16x, csSpan32x, csSpan64x,
};
constexpr size_t CalibrationStateCount = 15;

enum TCalibrationCycle : uint8_t { ccBefore = 0, ccAfter = 1 };

// Spread limits of the filtered counts and of the filtered change (microvolts),
// indexed by the state being measured. Idle has 0, which no spread undercuts.
constexpr std::array<double, CalibrationStateCount> StabilityCriteriumCounts = {
    0, 75, 75, 75, 75, 75, 75, 75, 1500, 1500, 1500, 1500, 1500, 1500, 1500};
constexpr std::array<double, CalibrationStateCount> StabilityCriteriumVolts = {
    0, 9.2, 4.6, 3.2, 1.6, 0.8, 0.4, 0.2, 12.0, 6.0, 3.0, 1.5, 0.7, 0.3, 0.2};

constexpr bool isZeroState(TCalibrationState s) { return s >= csZero1x && s <= csZero64x; }
constexpr bool isSpanState(TCalibrationState s) { return s >= csSpan1x && s <= csSpan64x; }

// The gain a zero or span state measures; pga1x for idle.
constexpr TPGA gainOf(TCalibrationState s) {
    if (isZeroState(s)) return static_cast<TPGA>(int(s) - int(csZero1x));
    if (isSpanState(s)) return static_cast<TPGA>(int(s) - int(csSpan1x));
    return pga1x;
}
constexpr TCalibrationState zeroState(TPGA g) { return static_cast<TCalibrationState>(int(csZero1x) + int(g)); }
constexpr TCalibrationState spanState(TPGA g) { return static_cast<TCalibrationState>(int(csSpan1x) + int(g)); }

// "1x" .. "64x", as the certificate and the command line name a gain.
std::string gainName(TPGA g);

} // namespace pyralo

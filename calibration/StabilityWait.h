// What a calibration point waits for, side by side: how far the instrument's
// change window and the reference meter's window are from their stability
// limits, and, once a point takes long, a line that names each limit not met
// and by how much. The limits are those of CalibrationReadings; this only
// reports on them, so the window and the command line say the same.
#pragma once

#include "CalibrationReadings.h"

#include <string>

namespace pyralo {

// One side of the wait: the spread of its window against the limit that
// spread must stay below (microvolts).
struct StabilitySide {
    double Spread = 0;
    double Limit = 0;
    bool Stable = false;
};

// The meter: the standard deviation of its 32 readings; stable below 1 uV or
// below 5 % of the mean, so its limit is the larger of the two (1 uV for a
// mean of 0, where the relative rule cannot hold).
StabilitySide meterStability(const MeterReadings& meter);
// The instrument: the spread of its change window against the limit of the
// point being measured.
StabilitySide instrumentStability(const PyraloReadings& instrument, TCalibrationState state);

// Bar position of a side on the scale of the instrument's bar: full at or
// below its limit, empty at 3.5 times it or more.
int sideProgress(const StabilitySide& side);

// After this long at one point the page says which limit holds it.
inline constexpr int UnmetLimitsAfterMs = 60000;

// Each limit not met at the current point and by how much, e.g.
// "Not met: multimeter spread 1.42 µV, must be below 1.00 µV (0.42 µV over)".
// Empty when idle or when both sides are stable (the step runs at the next
// meter reading).
std::string unmetLimitsText(const PyraloReadings& instrument, const MeterReadings& meter,
                            TCalibrationState state);

// Time spent at a point: "m:ss" (minutes grow past 59).
std::string pointElapsedText(long long milliseconds);

} // namespace pyralo

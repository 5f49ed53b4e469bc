// The step table of a calibration, as data: for each cycle and state, whether
// the point is recorded, what set-up follows, and the state after it. Two
// cycles of fourteen points: the zero points at gains 1x..64x with the output
// off at 0 V, then the full-scale points with the output on at the nominal
// voltage of each gain; the first cycle ends by computing and storing the
// factors, the second by making the certificate.
#pragma once

#include "CalibrationState.h"
#include "QvTypes.h"

#include <vector>

namespace pyralo {

struct CalAction {
    enum Kind {
        Output,          // generator output on/off
        Amplitude,       // generator set-point, volts
        SetRange,        // instrument to calibration mode at gain, fresh windows
        StoreFactors,    // compute, check and store the new factors, read them back
        ClearChart,
        EnterIdle,       // the state becomes idle before the remaining actions
        CalibrationModeOff,
        MakeCertificate,
    };
    Kind kind;
    bool on = false;
    float volts = 0;
    TPGA gain = pga1x;

    bool operator==(const CalAction&) const = default;
};

struct CalRow {
    bool record = false; // the point of this state is recorded first
    std::vector<CalAction> then;
    TCalibrationCycle nextCycle = ccBefore;
    TCalibrationState nextState = csIdle;
};

// Generator set-points in volts, as the generator takes them (32-bit float).
float zeroVolts(TPGA g);
float fullScaleVolts(TPGA g);

// The row that runs when both readings are stable in cycle/state.
CalRow stepRow(TCalibrationCycle cycle, TCalibrationState state);

} // namespace pyralo

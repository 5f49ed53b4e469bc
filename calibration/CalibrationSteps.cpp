/*
 * Builds the row for one cycle and state from scratch on each call and touches no device, so the
 * whole course of a calibration can be checked as plain data. The zero points climb through the
 * gains, then the full-scale points do, and the cycle matters only at the last gain of the
 * full-scale points.
 */
#include "CalibrationSteps.h"

namespace pyralo {

// The nominal tables are in microvolts, hence the division by a million.
float zeroVolts(TPGA g) { return static_cast<float>(NominalZeroScaleVolts[g] / 1000000.0); }
float fullScaleVolts(TPGA g) { return static_cast<float>(NominalFullScaleVolts[g] / 1000000.0); }

namespace {

CalAction output(bool on) { return {CalAction::Output, on}; }
CalAction amplitude(float v) { return {CalAction::Amplitude, false, v}; }
CalAction setRange(TPGA g) { return {CalAction::SetRange, false, 0, g}; }
CalAction simple(CalAction::Kind k) { return {k}; }

// Must not be given pga64x, which has no successor; stepRow tests for it before each call.
TPGA next(TPGA g) { return static_cast<TPGA>(int(g) + 1); }

} // namespace

// Example: csZero2x gives the 4x zero set-point, then range 4x, and csZero4x as the next state,
// with the cycle unchanged.
CalRow stepRow(TCalibrationCycle cycle, TCalibrationState state) {
    CalRow row;
    row.nextCycle = cycle;
    if (state == csIdle) {
        // After the end or an abort only the generator is switched off; the
        // instrument is not put back into calibration mode.
        row.then = {output(false)};
        row.nextState = csIdle;
        return row;
    }
    row.record = true;
    const TPGA g = gainOf(state);
    if (isZeroState(state) && g != pga64x) {
        row.then = {amplitude(zeroVolts(next(g))), setRange(next(g))};
        row.nextState = zeroState(next(g));
    } else if (isZeroState(state)) {
        // The output goes on last, when the set-point is already the 1x full-scale voltage.
        row.then = {setRange(pga1x), amplitude(fullScaleVolts(pga1x)), output(true)};
        row.nextState = csSpan1x;
    } else if (g != pga64x) {
        row.then = {amplitude(fullScaleVolts(next(g))), setRange(next(g))};
        row.nextState = spanState(next(g));
    } else if (cycle == ccBefore) {
        // End of the first cycle: the output is off before the instrument returns to 1x, and the
        // factors are stored last, so the second cycle measures with them from csZero1x on.
        row.then = {output(false), amplitude(zeroVolts(pga1x)), setRange(pga1x),
                    simple(CalAction::StoreFactors)};
        row.nextCycle = ccAfter;
        row.nextState = csZero1x;
    } else {
        row.then = {simple(CalAction::ClearChart), amplitude(zeroVolts(pga1x)), output(false),
                    simple(CalAction::EnterIdle), simple(CalAction::CalibrationModeOff),
                    simple(CalAction::MakeCertificate)};
        row.nextState = csIdle;
    }
    return row;
}

} // namespace pyralo

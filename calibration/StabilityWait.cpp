/*
 * Puts numbers and text to the stability decisions already held in the readings. Each side becomes
 * a StabilitySide, which feeds both the bar position and the line of unmet limits. Stable is
 * copied from the readings and not worked out again from Spread and Limit, so the display follows
 * the flags the readings carry.
 */
#include "StabilityWait.h"

#include "CalibrationTexts.h"

#include <algorithm>
#include <cmath>

namespace pyralo {

namespace {

// The meter's absolute and relative limits (see MeterReadings::add).
constexpr double MeterSpreadLimit = 1.0;
constexpr double MeterRelativeLimit = 0.05;

std::string microvolts(double v) {
    return fixedText(v, 2, 7) + " µV";
}

std::string unmetSide(const char* what, const StabilitySide& side) {
    return std::string(what) + " " + microvolts(side.Spread) + ", must be below " +
           microvolts(side.Limit) + " (" + microvolts(side.Spread - side.Limit) + " over)";
}

} // namespace

StabilitySide meterStability(const MeterReadings& meter) {
    StabilitySide side;
    side.Spread = std::fabs(meter.Last.StdDev);
    // The relative rule takes over above a mean of 20 in size: a mean of 100 gives a limit of 5, a
    // mean of 10 keeps 1.
    side.Limit = std::max(MeterSpreadLimit, MeterRelativeLimit * std::fabs(meter.Last.Mean));
    side.Stable = meter.MeasuredValuesStable;
    return side;
}

StabilitySide instrumentStability(const PyraloReadings& instrument, TCalibrationState state) {
    StabilitySide side;
    side.Spread = windowStats(instrument.ValueChanges).Delta;
    side.Limit = StabilityCriteriumVolts[state];
    side.Stable = instrument.ValuesChangeStable;
    return side;
}

int sideProgress(const StabilitySide& side) {
    // Without a positive limit the division below has no meaning, so the bar stays empty.
    if (side.Limit <= 0)
        return 0;
    // One step is a hundredth of the limit: 1.42 against 1.00 gives 250 - 42 = 208. A spread under
    // the limit passes 250 and is clamped.
    const double pos = 250 - std::nearbyint((side.Spread / side.Limit - 1) * 100);
    return static_cast<int>(std::clamp(pos, 0.0, 250.0));
}

std::string unmetLimitsText(const PyraloReadings& instrument, const MeterReadings& meter,
                            TCalibrationState state) {
    if (state == csIdle)
        return {};
    std::string unmet;
    const auto add = [&](const std::string& part) {
        unmet += (unmet.empty() ? "Not met: " : "; ") + part;
    };
    // Until the window is full only the sample count is reported for the instrument, not its
    // spread.
    if (instrument.NrOfPyraloSamplesCollected < PyraloWindowSize) {
        add("instrument samples " + std::to_string(instrument.NrOfPyraloSamplesCollected) + " of " +
            std::to_string(PyraloWindowSize) + " at this gain");
    } else {
        const StabilitySide side = instrumentStability(instrument, state);
        if (!side.Stable)
            add(unmetSide("instrument change spread", side));
    }
    const StabilitySide side = meterStability(meter);
    if (!side.Stable)
        add(unmetSide("multimeter standard deviation", side));
    return unmet;
}

std::string pointElapsedText(long long milliseconds) {
    // Negative times count as 0. For example, 125000 ms is 125 s and reads "2:05".
    const long long seconds = std::max(0LL, milliseconds) / 1000;
    const long long rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

} // namespace pyralo

/*
 * Formats recorded points, factors and the current step as plain strings, without touching a
 * widget. Numbers with decimals go through fixedText with the same two arguments, so the cells of
 * a row match in form.
 */
#include "CalibrationPageTexts.h"

#include "CalibrationTexts.h"

#include <cmath>

namespace pyralo {

std::array<std::string, 4> resultRowTexts(const TCalibrationPoint& point, bool fullScale) {
    const double error = std::fabs(point.PyraloVoltage - point.AgilentVoltage);
    std::array<std::string, 4> texts{fixedText(point.AgilentVoltage, 2, 8),
                                     fixedText(point.PyraloVoltage, 2, 8), fixedText(error, 2, 8),
                                     std::string()};
    if (fullScale)
        texts[3] = point.AgilentVoltage == 0 ? std::string(NoPercentText)
                                             : fixedText(error * 100 / point.AgilentVoltage, 2, 8);
    return texts;
}

std::array<std::string, 2> factorRowTexts(const TAnalogInputCorrection& factors) {
    return {std::to_string(factors.Offset), std::to_string(factors.Span)};
}

std::string stepText(TCalibrationCycle cycle, TCalibrationState state) {
    // Idle belongs to no gain or step, so it returns before gainOf is asked.
    if (state == csIdle)
        return IdleStepText;
    // Seven gains with two points each make 14 steps a cycle: state 8 is step 8 in the first cycle
    // and 22 in the second.
    const int step = int(cycle) * 14 + int(state);
    const TPGA g = gainOf(state);
    const bool zero = isZeroState(state);
    std::string millivolts = FactorFullScaleTexts[g];
    // Removes the padding that aligns the grid column, so "  37.5" reads "37.5".
    millivolts.erase(0, millivolts.find_first_not_of(' '));
    const std::string applied = zero ? "0 V, output off" : millivolts + " mV, output on";
    return "Step " + std::to_string(step) +
           " of 28: " + (cycle == ccBefore ? "as found, " : "as left, ") +
           (zero ? "zero" : "full scale") + " at " + gainName(g) + " (" + applied + ")";
}

} // namespace pyralo

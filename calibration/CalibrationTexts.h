// The live texts of the CALIBRATION page's readings, built from a sample's
// view so that the window only places them. Numbers always with '.'.
#pragma once

#include "CalibrationReadings.h"

#include <string>

namespace pyralo {

// Fixed-point text with the given decimals, rounded to at most `precision`
// significant digits; a value whose integer part has more digits than that is
// written in exponent notation (d.dddE+NN) so no digit is invented.
std::string fixedText(double value, int decimals, int precision);

struct ReadingTexts {
    std::string Calibrated; // lblPyraloCalibrateduV
    std::string RawCounts;  // lblPyraloRawCounts
    std::string Change;     // lblChange
};
ReadingTexts readingTexts(const PyraloSampleView& v);

// The meter's reading under MeasuredValueLabel.
std::string meterText(double microvolts);

} // namespace pyralo

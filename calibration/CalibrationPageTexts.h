// The fixed and computed texts of the calibration's two grids: the results
// grids (one row per gain: reference, instrument, error) and the adjustment
// factor grid. Kept apart from the widgets so every cell can be checked
// without a window; numbers always with '.'.
#pragma once

#include "CalibrationFactors.h"
#include "CalibrationState.h"

#include <array>
#include <string>

namespace pyralo {

// Results grid: row 0 and column 0 are headings, rows 1..7 hold the gains.
inline constexpr std::array<const char*, 5> ResultsHeadings = {"Amp.", "Input (µV)", "Displayed",
                                                               "Error (µV)", "Error (%)"};
inline constexpr std::array<const char*, PGACount> ResultsGainHeadings = {" 1", " 2", " 4", " 8",
                                                                          "16", "32", "64"};

// Columns 1..4 of one recorded point: reference, instrument, |difference|,
// and for full-scale points the difference in percent of the reference
// (empty for zero points). A full-scale reference of 0 has no percentage:
// the cell then says so instead of showing an infinity.
std::array<std::string, 4> resultRowTexts(const TCalibrationPoint& point, bool fullScale);
inline constexpr char NoPercentText[] = "n/a";

// Factor grid: 4 columns x 8 rows.
inline constexpr std::array<const char*, 4> FactorHeadings = {"Amp.", "FS (mV)", "Offset", "Span"};
inline constexpr std::array<const char*, PGACount> FactorGainHeadings = {" 1x", " 2x", " 4x", " 8x",
                                                                         "16x", "32x", "64x"};
inline constexpr std::array<const char*, PGACount> FactorFullScaleTexts = {
    "1200", " 600", " 300", " 150", "  75", "  37.5", "  18.75"};
// What columns 2 and 3 show before any factors are known.
inline constexpr char NoFactorText[] = "- ";

// Columns 2 and 3 of one gain: offset and span as decimal integers.
std::array<std::string, 2> factorRowTexts(const TAnalogInputCorrection& factors);

// The status line of the sequence: "Calibration Idle", or which of the 28
// points is being measured and what the generator applies for it, e.g.
// "Step 8 of 28: as found, full scale at 1x (1200 mV, output on)".
std::string stepText(TCalibrationCycle cycle, TCalibrationState state);
inline constexpr char IdleStepText[] = "Calibration Idle";

} // namespace pyralo

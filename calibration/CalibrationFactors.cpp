/*
 * Fits a straight line through the zero and full-scale points of each gain and turns it into an
 * offset and a span in counts. calcNewCalFactors works on a copy of the base settings and gives up
 * at the first gain that fails a check, so a partly filled copy is never returned. The error texts
 * share one form, which starts with the gain's name.
 */
#include "CalibrationFactors.h"

#include <cmath>
#include <limits>

namespace pyralo {

// The table is indexed unchecked, so g must be below PGACount.
std::string gainName(TPGA g) {
    static const char* const names[PGACount] = {"1x", "2x", "4x", "8x", "16x", "32x", "64x"};
    return names[g];
}

namespace {

// Has to pass before a cast to int32_t, since converting a double outside the range is undefined
// behaviour.
bool fitsInt32(double v) {
    return std::isfinite(v) && v >= std::numeric_limits<int32_t>::min() &&
           v <= std::numeric_limits<int32_t>::max();
}

std::string failure(TPGA g, const std::string& why) {
    return "Gain " + gainName(g) + ": " + why;
}

} // namespace

FactorResult calcNewCalFactors(const TCalibrationSet& before, const TCalibrationSettings& base,
                               const TClockDate& date) {
    TCalibrationSettings out = base;
    for (size_t i = 0; i < PGACount; ++i) {
        const TPGA g = static_cast<TPGA>(i);
        const TCalibrationPoint& z = before[g].ZeroScale;
        const TCalibrationPoint& f = before[g].FullScale;
        // The difference of two int32 counts need not fit int32; take it wide.
        const int64_t countDiff = int64_t(f.RawCounts) - int64_t(z.RawCounts);
        if (countDiff == 0)
            return {std::nullopt, failure(g, "zero-scale and full-scale counts are equal")};
        // Microvolts per count. With 10 µV at 100 counts and 1000010 µV at 5000100 counts, rc is
        // 1000000 / 5000000 = 0.2.
        const double rc = (f.AgilentVoltage - z.AgilentVoltage) / double(countDiff);
        // Both formulas below divide by rc, so zero, negative and non-finite slopes end here.
        if (!std::isfinite(rc) || rc <= 0)
            return {std::nullopt, failure(g, "the full-scale reading is not above the zero reading")};
        // The count at which the line crosses 0 V, since the zero reading itself need not be
        // exactly 0: in the example 100 - 10 / 0.2 = 50.
        const double offset = z.RawCounts - z.AgilentVoltage / rc;
        const double span = NominalFullScaleVolts[g] / rc * 25.0 / 24.0;
        const double offsetRounded = std::nearbyint(offset);
        const double spanRounded = std::nearbyint(span);
        if (!fitsInt32(offsetRounded) || !fitsInt32(spanRounded))
            return {std::nullopt, failure(g, "the factors do not fit 32 bits")};
        if (std::fabs(offsetRounded) > MaxOffsetCounts)
            return {std::nullopt, failure(g, "offset " + std::to_string(int64_t(offsetRounded)) +
                                                 " counts is not plausible")};
        // The deviation counts in both directions, and a span exactly at the limit still passes.
        if (std::fabs(spanRounded - NominalFullScaleCounts[g]) >
            MaxSpanDeviation * NominalFullScaleCounts[g])
            return {std::nullopt, failure(g, "span " + std::to_string(int64_t(spanRounded)) +
                                                 " counts is not plausible")};
        out.Calibrations[g].Offset = static_cast<int32_t>(offsetRounded);
        out.Calibrations[g].Span = static_cast<int32_t>(spanRounded);
    }
    out.CalibrationDate = date;
    return {out, {}};
}

TAnalogInputCorrections defaultCalFactors() {
    TAnalogInputCorrections c;
    for (size_t g = 0; g < PGACount; ++g) {
        c[g].Offset = 0;
        c[g].Span = static_cast<int32_t>(NominalFullScaleCounts[g]);
    }
    return c;
}

std::string unsendableFactors(const TAnalogInputCorrections& factors) {
    // Reports the first gain with a zero span and looks no further.
    for (size_t g = 0; g < PGACount; ++g)
        if (factors[g].Span == 0) return failure(static_cast<TPGA>(g), "span is 0");
    return {};
}

} // namespace pyralo

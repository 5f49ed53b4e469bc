/*
 * Turns numbers into display text that does not depend on the locale, then assembles the
 * multi-line labels from it. A value is first rounded to its significant digits, and that rounded
 * value decides between fixed and exponent notation. Labels separate their lines with a carriage
 * return.
 */
#include "CalibrationTexts.h"

#include <cmath>
#include <charconv>
#include <cstdlib>

namespace pyralo {

namespace {

// to_chars, unlike printf, never takes the separator from the C locale.
std::string toChars(double v, std::chars_format f, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, f, digits);
    return std::string(buf, r.ptr);
}

} // namespace

std::string fixedText(double value, int decimals, int precision) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    // Zero has no meaningful exponent, and this also drops the sign of a negative zero.
    if (value == 0) return toChars(0.0, std::chars_format::fixed, decimals);
    // Round to `precision` significant digits first, then decide on the
    // notation from the rounded exponent.
    std::string sci = toChars(value, std::chars_format::scientific, precision - 1);
    const size_t e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // Judged after rounding: with precision 7, 9999999.6 becomes 1.000000e+07, whose exponent 7 is
    // too large for fixed notation, so the text is 1.000000E+07.
    if (exponent >= precision) {
        sci[e] = 'E';
        return sci;
    }
    // The rounded text is read back so that the fixed form starts from it: 1234.5678 at precision
    // 7 becomes 1234.568, then 1234.57 with two decimals.
    double rounded = 0;
    std::from_chars(sci.data(), sci.data() + sci.size(), rounded);
    return toChars(rounded, std::chars_format::fixed, decimals);
}

ReadingTexts readingTexts(const PyraloSampleView& v) {
    ReadingTexts t;
    t.Calibrated = "µVolts:     " + fixedText(v.uV, 2, 7) + "\r" +
                   "Filtered:   " + fixedText(v.Values.Mean, 2, 7) + "\r" +
                   "Difference: " + fixedText(v.Values.Delta, 2, 7);
    // The cast cuts off any fraction of the filtered counts instead of rounding it.
    t.RawCounts = "Counts:     " + std::to_string(v.RawCounts) + "\r" +
                  "Filtered:   " + std::to_string(static_cast<long long>(v.Counts)) + "\r" +
                  "Difference: " + fixedText(v.CountsStats.Delta, 0, 7);
    t.Change = "µVolts change: " + fixedText(v.uVChange, 2, 7) + "\r" +
               "Filtered:      " + fixedText(v.Changes.Mean, 2, 7) + "\r" +
               "Difference:    " + fixedText(v.Changes.Delta, 2, 7);
    return t;
}

std::string meterText(double microvolts) { return fixedText(microvolts, 1, 8) + " µV"; }

} // namespace pyralo

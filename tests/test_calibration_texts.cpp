// The page's reading texts: fixed-point with a digit budget, '.' always.
#include "CalibrationTexts.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace pyralo;

// Checks the page's reading texts by exact string comparison, from single numbers up to the
// multi-line labels built from one sample. The number cases pin how decimals give way to the digit
// budget, the sample case pins which field lands on which line, and the last case repeats a number
// under a comma-decimal locale.
TEST(CalibrationTexts, FixedPointWithPrecision) {
    const struct {
        double value;
        int decimals, precision;
        const char* text;
    } cases[] = {
        {1234.5678, 2, 7, "1234.57"},
        {-0.004, 2, 7, "-0.00"},
        {0, 2, 7, "0.00"},
        {0, 0, 7, "0"},
        // 7 significant digits leave one decimal: 123456.78 -> 123456.8
        {123456.78, 2, 7, "123456.80"},
        {1234567.4, 2, 7, "1234567.00"},
        // More integer digits than the precision: exponent, no invented digits.
        {12345678.9, 2, 7, "1.234568E+07"},
        // Rounding up to the next power of ten decides the notation.
        {9999999.6, 2, 7, "1.000000E+07"},
        {1200000.04768, 1, 8, "1200000.0"},
        {-18750.26, 1, 8, "-18750.3"},
        {8388607.6, 0, 7, "8388608"},
    };
    // 1234567.4 spends all 7 digits before the point, so its two decimals are zero padding.
    // 8388607.6 rounds to 8388608, still 7 digits, and stays fixed-point, while 9999999.6 rounds
    // to 8 digits and turns into an exponent.
    for (const auto& c : cases)
        EXPECT_EQ(fixedText(c.value, c.decimals, c.precision), c.text)
            << c.value << " " << c.decimals << "/" << c.precision;
}

// The differences come from the last member of each statistics group. The uV of 1198211.125 shows
// as 1198211.00 because its seven integer digits leave none for decimals.
TEST(CalibrationTexts, LabelsOfASample) {
    PyraloSampleView v;
    v.RawCounts = 8038230;
    v.Counts = 8038224;
    v.uV = 1198211.125;
    v.uVChange = -0.25;
    v.Values = {1198211.0, 0.1, 1198211.5, 1198210.5, 1.0};
    v.Changes = {0.0625, 0.01, 0.5, -0.25, 0.75};
    v.CountsStats = {8038224.0, 1.0, 8038226.0, 8038222.0, 4.0};
    const ReadingTexts t = readingTexts(v);
    EXPECT_EQ(t.Calibrated, "µVolts:     1198211.00\rFiltered:   1198211.00\rDifference: 1.00");
    EXPECT_EQ(t.RawCounts, "Counts:     8038230\rFiltered:   8038224\rDifference: 4");
    EXPECT_EQ(t.Change, "µVolts change: -0.25\rFiltered:      0.06\rDifference:    0.75");
    EXPECT_EQ(meterText(1200000.04768), "1200000.0 µV");
}

// The locale name is copied because a later setlocale may overwrite the returned buffer. A failed
// setlocale changes nothing, so the skip needs no restore, and EXPECT lets the restore run after a
// mismatch.
TEST(CalibrationTexts, PointWhateverTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
    EXPECT_EQ(fixedText(1234.5678, 2, 7), "1234.57");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Adjustment factors from the as-received points, worked out by hand, and the
// refusals that keep implausible factors out of the instrument.
#include "CalibrationFactors.h"

#include <gtest/gtest.h>

using namespace pyralo;

namespace {

// A unit whose every gain reads 500 counts at 0 V and 8053064 counts more at
// nominal full scale: RC = FS / 8053064, offset 500, span 8053064 * 25/24 =
// 8388608.33 -> 8388608.
TCalibrationSet idealUnit() {
    TCalibrationSet set;
    for (size_t g = 0; g < PGACount; ++g) {
        // Each point lists the reference in µV, the instrument's own reading in µV, then the
        // counts. The factors worked out by hand in these tests use the first and the third.
        set[g].ZeroScale = {0, 0, 500};
        set[g].FullScale = {NominalFullScaleVolts[g], NominalFullScaleVolts[g], 500 + 8053064};
    }
    return set;
}

// Differs from the date in instrumentRecord(), so the test can tell a renewed calibration date
// from one merely copied over.
const TClockDate Today{2026, 12, 16};

// The settings as they stand before the calculation. RecordVersion and Dummy01 must come out
// unchanged, while CalibrationDate must be replaced; the first test checks all three.
TCalibrationSettings instrumentRecord() {
    TCalibrationSettings s;
    s.RecordVersion = 3;
    s.Dummy01 = 0x5A;
    s.CalibrationDate = {2020, 1, 2};
    return s;
}

} // namespace

TEST(CalibrationFactors, KnownPointsGiveKnownFactors) {
    // Two gains get points of their own below. The other five keep the ideal points, so their rows
    // in the expected table stay at 500 and 8388608.
    TCalibrationSet set = idealUnit();
    // 1x: RC = (1200010 - 10) / (8001000 - 1000) = 0.15 uV per count;
    // offset = 1000 - 10 / 0.15 = 933.33 -> 933;
    // span = 1200000 / 0.15 * 25/24 = 8333333.33 -> 8333333.
    set[pga1x].ZeroScale = {10, 12, 1000};
    // The instrument's readings, 12 and 1199990, differ from the reference here. Taken by mistake,
    // they would give RC = 1199978 / 8000000 and a span of 8333486 instead of 8333333, so the test
    // would notice.
    set[pga1x].FullScale = {1200010, 1199990, 8001000};
    // 16x: RC = (75000 - -5) / (7900000 - -100) = 75005 / 7900100;
    // offset = -100 - (-5) * 7900100 / 75005 = -100 + 526.64 = 426.64 -> 427;
    // span = 75000 * 7900100 / 75005 * 25/24 = 7899573.36 * 25/24 = 8228722.25 -> 8228722.
    set[pga16x].ZeroScale = {-5, 0, -100};
    set[pga16x].FullScale = {75000, 75000, 7900000};

    const FactorResult r = calcNewCalFactors(set, instrumentRecord(), Today);
    // Has to stop the test on a refusal, because the result is dereferenced on the next line; the
    // error text then tells which gain was refused and why.
    ASSERT_TRUE(r.Settings) << r.Error;
    const TCalibrationSettings& s = *r.Settings;
    // Rows follow the gain index from 1x to 64x, offset first and span second, so the 16x factors
    // stand in the fifth row.
    const int32_t expected[PGACount][2] = {{933, 8333333},   {500, 8388608}, {500, 8388608},
                                           {500, 8388608},   {427, 8228722}, {500, 8388608},
                                           {500, 8388608}};
    for (size_t g = 0; g < PGACount; ++g) {
        EXPECT_EQ(s.Calibrations[g].Offset, expected[g][0]) << gainName(TPGA(g));
        EXPECT_EQ(s.Calibrations[g].Span, expected[g][1]) << gainName(TPGA(g));
    }
    EXPECT_EQ(s.RecordVersion, 3);
    EXPECT_EQ(s.Dummy01, 0x5A);
    EXPECT_EQ(s.CalibrationDate, Today);
    EXPECT_TRUE(r.Error.empty());
}

TEST(CalibrationFactors, ImplausiblePointsAreRefusedNamingTheGain) {
    const struct {
        const char* what;
        TPGA gain;
        // The zero-scale point comes first, then the full-scale point.
        TCalibrationLine line;
        const char* error;
    } cases[] = {
        {"no span", pga8x, {{0, 0, 700}, {150000, 150000, 700}},
         "Gain 8x: zero-scale and full-scale counts are equal"},
        {"reference reversed", pga2x, {{600000, 0, 500}, {0, 0, 8053564}},
         "Gain 2x: the full-scale reading is not above the zero reading"},
        {"counts falling", pga4x, {{0, 0, 8053564}, {300000, 0, 500}},
         "Gain 4x: the full-scale reading is not above the zero reading"},
        // A count difference of 2^32 - 1 overflows 32 bits; taken wide it gives
        // span 37500 / (37500 / 4294967295) * 25/24 = 4473924265.6: too big.
        {"count difference beyond 32 bits", pga32x,
         {{0, 0, -2147483647 - 1}, {37500, 0, 2147483647}},
         "Gain 32x: the factors do not fit 32 bits"},
        // RC = 1 / 8000000: span 1200000 * 8000000 * 25/24 = 1e13.
        {"span beyond 32 bits", pga1x, {{0, 0, 0}, {1, 0, 8000000}},
         "Gain 1x: the factors do not fit 32 bits"},
        // RC = 18750 / 9000000: span 9000000 * 25/24 = 9375000, 11.8 % over.
        {"span too large", pga64x, {{0, 0, 0}, {18750, 0, 9000000}},
         "Gain 64x: span 9375000 counts is not plausible"},
        // 7300000 * 25/24 = 7604166.67 -> 7604167, 9.4 % under: passes; see below.
        // 7200000 * 25/24 = 7500000, 10.6 % under.
        {"span too small", pga16x, {{0, 0, 0}, {75000, 0, 7200000}},
         "Gain 16x: span 7500000 counts is not plausible"},
        {"offset too large", pga1x, {{0, 0, 900000}, {1200000, 0, 900000 + 8053064}},
         "Gain 1x: offset 900000 counts is not plausible"},
        {"offset too negative", pga2x, {{0, 0, -838862}, {600000, 0, -838862 + 8053064}},
         "Gain 2x: offset -838862 counts is not plausible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from the ideal unit for each case, so one gain alone is implausible. Points
        // left over from an earlier case could be refused first and name the wrong gain.
        TCalibrationSet set = idealUnit();
        set[c.gain] = c.line;
        const FactorResult r = calcNewCalFactors(set, instrumentRecord(), Today);
        EXPECT_FALSE(r.Settings) << "nothing is returned, so nothing can be stored";
        EXPECT_EQ(r.Error, c.error);
    }
}

TEST(CalibrationFactors, EdgesOfThePlausibleBandPass) {
    TCalibrationSet set = idealUnit();
    set[pga16x] = {{0, 0, 0}, {75000, 0, 7300000}};                 // span 7604167
    // A tenth of the nominal span 8388608 is 838860.8. Here -838861 passes, and -838862 is refused
    // in the test above, so the limit lies between these two neighbouring counts.
    set[pga2x] = {{0, 0, -838861}, {600000, 0, -838861 + 8053064}}; // offset -838861
    const FactorResult r = calcNewCalFactors(set, instrumentRecord(), Today);
    ASSERT_TRUE(r.Settings) << r.Error;
    EXPECT_EQ(r.Settings->Calibrations[pga16x].Span, 7604167);
    EXPECT_EQ(r.Settings->Calibrations[pga2x].Offset, -838861);
}

TEST(CalibrationFactors, DefaultsAndSendability) {
    const TAnalogInputCorrections d = defaultCalFactors();
    for (size_t g = 0; g < PGACount; ++g) {
        EXPECT_EQ(d[g].Offset, 0);
        // 8388608 is 2 to the power 23, the same span to which the ideal unit's 8388608.33 is
        // rounded.
        EXPECT_EQ(d[g].Span, 8388608);
    }
    EXPECT_EQ(unsendableFactors(d), "");
    TAnalogInputCorrections zero = d;
    // A span of 0 fits 32 bits, so a range check alone would let it through. The other gains keep
    // their defaults, so the message has to name 16x.
    zero[pga16x].Span = 0;
    EXPECT_EQ(unsendableFactors(zero), "Gain 16x: span is 0");
}

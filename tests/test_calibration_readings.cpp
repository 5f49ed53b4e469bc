// The instrument's sample filter and stability windows, and the reference
// meter's window: the edge cases that decide whether a point may be recorded.
#include "CalibrationReadings.h"

#include <gtest/gtest.h>

using namespace pyralo;

namespace {

TAnalogInputSample sample(int32_t counts, int32_t nanoVolts) { return {counts, nanoVolts}; }

// Filter state as after some samples at 1000 uV / 100000 counts, no drift.
PyraloReadings settled(double counts = 100000) {
    PyraloReadings r;
    r.NrOfPyraloSamplesCollected = 5;
    r.PreviousVoltage = 1000;
    r.PreviousCounts = counts;
    r.PreviousChange = 0;
    return r;
}

} // namespace

struct FilterCase {
    const char* what;
    int collected;
    double prevCounts;
    int32_t counts;
    int32_t nanoVolts;
    bool filtered;
    double uV, change, filteredCounts;
};

TEST(CalibrationFilter, GateDecidesWhichSamplesAreSmoothed) {
    const FilterCase cases[] = {
        // (32*1000 + 10)/32 = 1000.3125, rounded to thousandths with the half to even;
        // counts (32*100000 + 50)/32 = 100001.5625 truncated; change 10/32.
        {"small step is smoothed", 5, 100000, 100050, 1010000, true, 1000.312, 0.3125, 100001},
        {"first sample after restart", 0, 100000, 100050, 1010000, false, 1010, 10, 100050},
        {"previous counts zero", 5, 0, 50, 1010000, false, 1010, 10, 50},
        {"change off by exactly 50", 5, 100000, 100050, 1050000, false, 1050, 50, 100050},
        // (32*1000 + 49.999)/32 = 1001.56246875 -> 1001.562; 49.999/32 = 1.56246875
        {"change off by just under 50", 5, 100000, 100050, 1049999, true, 1001.562, 1.56246875,
         100001},
        {"counts up 10 % and 10000", 5, 100000, 110000, 1000000, false, 1000, 0, 110000},
        // (32*100000 + 9999)/32 = 100312.46875 -> 100312
        {"counts up just under 10 %", 5, 100000, 109999, 1000000, true, 1000, 0, 100312},
        // 99 counts is a 19.8 % jump on 500, but under 100 counts: (32*500+99)/32 = 503.09375
        {"small counts, step under 100", 5, 500, 599, 1000000, true, 1000, 0, 503},
        {"small counts, step of 100", 5, 500, 600, 1000000, false, 1000, 0, 600},
        // (32*-100000 - 9999)/32 = -100312.46875, truncated toward zero
        {"negative counts", 5, -100000, -109999, 1000000, true, 1000, 0, -100312},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PyraloReadings r = settled(c.prevCounts);
        r.NrOfPyraloSamplesCollected = c.collected;
        const PyraloSampleView v = r.add(sample(c.counts, c.nanoVolts), csZero1x);
        EXPECT_EQ(v.Filtered, c.filtered);
        EXPECT_DOUBLE_EQ(v.uV, c.uV);
        EXPECT_DOUBLE_EQ(v.uVChange, c.change);
        EXPECT_DOUBLE_EQ(v.Counts, c.filteredCounts);
        EXPECT_EQ(v.RawCounts, c.counts);
        // The filter goes on from what it showed.
        EXPECT_DOUBLE_EQ(r.PreviousVoltage, c.uV);
        EXPECT_DOUBLE_EQ(r.PreviousCounts, c.filteredCounts);
        // After a restart the step between gains does not seed the change filter.
        EXPECT_DOUBLE_EQ(r.PreviousChange, c.collected == 0 ? 0.0 : c.change);
    }
}

TEST(CalibrationStability, FlagsComeFromTheSixteenthFreshSampleOn) {
    PyraloReadings r;
    for (int i = 0; i < 20; ++i) r.add(sample(1000000, 150000000), csZero1x);
    ASSERT_TRUE(r.ValuesChangeStable);
    // The windows are steady, yet after a change of gain none of them decides
    // until it holds 16 samples taken at the new gain.
    r.restart();
    EXPECT_FALSE(r.ValuesChangeStable);
    EXPECT_FALSE(r.PyraloCountsStable);
    for (int n = 1; n <= 16; ++n) {
        const PyraloSampleView v = r.add(sample(1000000, 150000000), csZero2x);
        EXPECT_EQ(v.AddChartPoint, n >= 3) << "sample " << n;
        const bool full = n >= 16;
        EXPECT_EQ(r.ValuesChangeStable, full) << "sample " << n;
        EXPECT_EQ(r.PyraloCountsStable, full) << "sample " << n;
        EXPECT_EQ(r.PyraloValuesStable, full) << "sample " << n;
    }
    EXPECT_EQ(r.NrOfPyraloSamplesCollected, 16);
    EXPECT_DOUBLE_EQ(r.StablePyraloValue, 150000);
    EXPECT_EQ(r.StablePyraloCounts, 1000000);
}

TEST(CalibrationStability, JumpStaysInTheChangeWindowForSixteenSamples) {
    PyraloReadings r;
    for (int i = 0; i < 20; ++i) r.add(sample(1000000, 150000000), csZero1x);
    r.restart();
    // The first sample at the new level changes by -150000 uV, unfiltered; the
    // change window is steady only once it has been shifted out.
    for (int n = 1; n <= 17; ++n) {
        r.add(sample(2000000, 300000000), csZero1x);
        EXPECT_EQ(r.PyraloCountsStable, n >= 16) << "sample " << n;
        EXPECT_EQ(r.ValuesChangeStable, n >= 17) << "sample " << n;
    }
    EXPECT_DOUBLE_EQ(r.StablePyraloValue, 300000);
    EXPECT_EQ(r.StablePyraloCounts, 2000000);
}

// As found, an offset of 1234 counts reads 91.99 uV at 2x and 46.00 uV at 4x. The
// step of -45.99 uV between the gains passes the filter's 50 uV gate, so it must not
// become the filter's change: the point at 4x is stable once that step has left
// the window (sample 17), not some fifty samples later.
TEST(CalibrationStability, StepBetweenGainsDoesNotHoldUpTheNextPoint) {
    PyraloReadings r;
    for (int i = 0; i < 20; ++i) r.add(sample(1234, 91990), csZero2x);
    ASSERT_TRUE(r.ValuesChangeStable);
    r.restart();
    for (int n = 1; n <= 17; ++n) {
        const PyraloSampleView v = r.add(sample(1234, 46000), csZero4x);
        EXPECT_EQ(v.Filtered, n >= 2) << "sample " << n;
        EXPECT_EQ(r.ValuesChangeStable, n >= 17) << "sample " << n;
    }
    EXPECT_DOUBLE_EQ(r.StablePyraloValue, 46);
    EXPECT_EQ(r.StablePyraloCounts, 1234);
}

TEST(CalibrationStability, ChangeFlagKeepsItsValueBeforeSixteenSamples) {
    PyraloReadings r;
    r.NrOfPyraloSamplesCollected = 3;
    r.ValuesChangeStable = true;
    r.PyraloValuesStable = true;
    r.PyraloCountsStable = true;
    r.add(sample(0, 5000000), csZero1x);
    EXPECT_TRUE(r.ValuesChangeStable);
    EXPECT_FALSE(r.PyraloValuesStable);
    EXPECT_FALSE(r.PyraloCountsStable);
}

struct SpreadCase {
    const char* what;
    TCalibrationState state;
    int32_t countsHigh;    // counts alternate between 0 and this
    int32_t nanoVoltsHigh; // readings alternate between 0 and this
    bool changeStable, countsStable, valuesStable;
};

// With counts that start at 0 and jump by more than 100 and 10 %, no sample is
// smoothed, so the spreads are exactly the alternating steps.
TEST(CalibrationStability, SpreadsAreComparedWithTheLimitsOfTheState) {
    const SpreadCase cases[] = {
        // changes +5.9/-5.9: spread 11.8 < 12; counts spread 1499 < 1500; values spread 5.9
        {"span 1x within both limits", csSpan1x, 1499, 5900, true, true, false},
        // changes +6/-6: spread 12 is not under 12
        {"span 1x change at its limit", csSpan1x, 1499, 6000, false, true, false},
        {"span 1x counts at their limit", csSpan1x, 1500, 5900, true, false, false},
        // the zero states are far stricter: 9.2 uV, 75 counts
        {"zero 1x", csZero1x, 1499, 5900, false, false, false},
        // change spread 4.9, reading spread 2.45: the reading window passes too
        {"zero 1x small steps", csZero1x, 1499, 2450, true, false, true},
        {"span 64x", csSpan64x, 1499, 2450, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PyraloReadings r;
        for (int i = 0; i < 16; ++i) {
            const bool high = i % 2 == 0;
            const PyraloSampleView v =
                r.add(sample(high ? c.countsHigh : 0, high ? c.nanoVoltsHigh : 0), c.state);
            ASSERT_FALSE(v.Filtered) << "sample " << i;
        }
        EXPECT_EQ(r.ValuesChangeStable, c.changeStable);
        EXPECT_EQ(r.PyraloCountsStable, c.countsStable);
        EXPECT_EQ(r.PyraloValuesStable, c.valuesStable);
    }
}

TEST(CalibrationStability, ProgressBarFollowsTheChangeSpread) {
    const struct {
        double delta;
        TCalibrationState state;
        int position;
    } cases[] = {
        {9.2, csZero1x, 250},  {18.4, csZero1x, 150}, {4.0, csZero1x, 250},
        {32.2, csZero1x, 0},   {40.0, csZero1x, 0},   {0.4, csSpan64x, 150},
        {0.3, csSpan64x, 200}, {5.0, csIdle, 0},      {0.0, csIdle, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stabilityProgress(c.delta, c.state), c.position)
            << c.delta << " in state " << int(c.state);
}

TEST(CalibrationStability, CountsAxisWidensAboveFourHundredThousand) {
    EXPECT_DOUBLE_EQ(countsAxis(400001).Min, 400001 - 1500);
    EXPECT_DOUBLE_EQ(countsAxis(400001).Max, 400001 + 1500);
    EXPECT_DOUBLE_EQ(countsAxis(400000).Min, 400000 - 75);
    EXPECT_DOUBLE_EQ(countsAxis(400000).Max, 400000 + 75);
    EXPECT_DOUBLE_EQ(microvoltsAxis(12.5).Min, 2.5);
    EXPECT_DOUBLE_EQ(microvoltsAxis(12.5).Max, 22.5);
}

TEST(MeterWindow, StepToFullScaleIsStableOnlyWhenTheWindowHoldsNoOldReading) {
    MeterReadings m;
    EXPECT_DOUBLE_EQ(m.add(0), 0);
    EXPECT_TRUE(m.MeasuredValuesStable);
    for (int k = 1; k <= 32; ++k) {
        EXPECT_DOUBLE_EQ(m.add(1200), 1200000);
        // k new readings of b among zeros: spread/mean = sqrt(32(32-k)/(31k)),
        // 0.18 at k = 31, so only a window of new readings passes.
        EXPECT_EQ(m.MeasuredValuesStable, k == 32) << k << " new readings";
    }
    EXPECT_DOUBLE_EQ(m.StableMeasuredValue, 1200000);
}

TEST(MeterWindow, NoiseIsJudgedAbsoluteNearZeroAndRelativeElsewhere) {
    const struct {
        const char* what;
        double centreMv, swingMv;
        bool stable;
    } cases[] = {
        // 16 each side of the centre: stddev = swing * sqrt(32/31)
        {"1000 uV +-45: 4.6 %", 1.0, 0.045, true},
        {"1000 uV +-60: 6.1 %", 1.0, 0.060, false},
        {"0 uV +-0.9: stddev 0.91 uV", 0.0, 0.0009, true},
        {"0 uV +-1: stddev 1.02 uV, zero mean", 0.0, 0.001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeterReadings m;
        for (int i = 0; i < 32; ++i) m.add(c.centreMv + (i % 2 ? c.swingMv : -c.swingMv));
        EXPECT_EQ(m.MeasuredValuesStable, c.stable);
        EXPECT_NEAR(m.Last.Mean, c.centreMv * 1000, 1e-6);
    }
}

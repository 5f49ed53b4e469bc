// What a calibration point is told to wait for: each side's spread against its
// limit, and the line naming each limit not met and by how much.
#include "StabilityWait.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pyralo;

namespace {

// 32 readings alternating mean + a and mean - a (microvolts): the window's
// mean is `mean` and its sample standard deviation a * sqrt(32 / 31).
MeterReadings meterAround(double mean, double a) {
    MeterReadings m;
    for (int i = 0; i < MeterWindowSize; ++i)
        m.add((mean + (i % 2 ? a : -a)) / 1000);
    return m;
}

// 17 equal samples: the first one's step from 0 has left the change window.
PyraloReadings steadyInstrument(TCalibrationState state) {
    PyraloReadings r;
    for (int i = 0; i < 17; ++i)
        r.add({1234, 500}, state);
    return r;
}

PyraloReadings fewSamples(int n, TCalibrationState state) {
    PyraloReadings r;
    for (int i = 0; i < n; ++i)
        r.add({1234, 500}, state);
    return r;
}

// A change window whose extremes are -2.1 and 3.2 uV: spread 5.3.
PyraloReadings restlessInstrument() {
    PyraloReadings r;
    r.NrOfPyraloSamplesCollected = 40;
    r.ValueChanges.fill(0.5);
    r.ValueChanges[3] = -2.1;
    r.ValueChanges[11] = 3.2;
    r.ValuesChangeStable = false;
    return r;
}

} // namespace

TEST(StabilityWait, UnmetLimitsNameEachLimitAndTheExcess) {
    struct Case {
        const char* what;
        TCalibrationState state;
        std::function<PyraloReadings()> instrument;
        std::function<MeterReadings()> meter;
        const char* expected;
    };
    const Case cases[] = {
        {"idle says nothing", csIdle, [] { return restlessInstrument(); },
         [] { return meterAround(0, 1.5); }, ""},
        {"both stable: nothing holds the point", csZero1x,
         [] { return steadyInstrument(csZero1x); }, [] { return meterAround(0, 0); }, ""},
        {"too few instrument samples", csZero2x, [] { return fewSamples(12, csZero2x); },
         [] { return meterAround(0, 0.2); }, "Not met: instrument samples 12 of 16 at this gain"},
        // 4x zero: limit 3.2 uV.
        {"instrument change spread", csZero4x, [] { return restlessInstrument(); },
         [] { return meterAround(0, 0); },
         "Not met: instrument change spread 5.30 µV, must be below 3.20 µV (2.10 µV over)"},
        // 1.5 * sqrt(32/31) = 1.524; at a mean of 0 only the 1 uV limit can hold.
        {"meter at zero", csZero1x, [] { return steadyInstrument(csZero1x); },
         [] { return meterAround(0, 1.5); },
         "Not met: multimeter standard deviation 1.52 µV, must be below 1.00 µV (0.52 µV over)"},
        // Mean 10: 5 % of it is 0.5, below the absolute 1 uV; 1.2 * 1.016 = 1.219.
        {"meter near zero keeps the absolute limit", csZero1x,
         [] { return steadyInstrument(csZero1x); }, [] { return meterAround(10, 1.2); },
         "Not met: multimeter standard deviation 1.22 µV, must be below 1.00 µV (0.22 µV over)"},
        // Mean 100: 5 % is 5 uV; 6 * 1.016 = 6.096.
        {"meter limit relative to its mean", csSpan64x, [] { return steadyInstrument(csSpan64x); },
         [] { return meterAround(100, 6); },
         "Not met: multimeter standard deviation 6.10 µV, must be below 5.00 µV (1.10 µV over)"},
        // Full scale at 1x: 5 % of 1.2 V is 60000 uV, far above a 30 uV spread.
        {"meter at full scale within 5 %", csSpan1x, [] { return steadyInstrument(csSpan1x); },
         [] { return meterAround(1200000, 30); }, ""},
        {"both sides", csZero4x, [] { return restlessInstrument(); },
         [] { return meterAround(0, 1.5); },
         "Not met: instrument change spread 5.30 µV, must be below 3.20 µV (2.10 µV over); "
         "multimeter standard deviation 1.52 µV, must be below 1.00 µV (0.52 µV over)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unmetLimitsText(c.instrument(), c.meter(), c.state), c.expected);
    }
}

TEST(StabilityWait, SidesAgainstTheirLimits) {
    const StabilitySide meter = meterStability(meterAround(0, 1.5));
    EXPECT_NEAR(meter.Spread, 1.5240, 0.0001);
    EXPECT_DOUBLE_EQ(meter.Limit, 1.0);
    EXPECT_FALSE(meter.Stable);
    const StabilitySide quiet = meterStability(meterAround(0, 0.2));
    EXPECT_TRUE(quiet.Stable);
    EXPECT_DOUBLE_EQ(meterStability(meterAround(-400, 1)).Limit, 20.0) << "5 % of |mean|";

    const StabilitySide instrument = instrumentStability(restlessInstrument(), csZero8x);
    EXPECT_NEAR(instrument.Spread, 5.3, 1e-12);
    EXPECT_DOUBLE_EQ(instrument.Limit, 1.6);
    EXPECT_FALSE(instrument.Stable);
    EXPECT_TRUE(instrumentStability(steadyInstrument(csZero8x), csZero8x).Stable);
}

TEST(StabilityWait, BarPositionOnTheInstrumentsScale) {
    struct Case {
        double spread, limit;
        int position;
    };
    const Case cases[] = {
        {0.0, 1.0, 250}, {1.0, 1.0, 250}, {2.0, 1.0, 150}, {3.5, 1.0, 0},
        {9.0, 1.0, 0},   {0.6, 0.4, 200}, {1.0, 0.0, 0}, // no limit: idle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spread << " / " << c.limit);
        EXPECT_EQ(sideProgress({c.spread, c.limit, false}), c.position);
    }
}

TEST(StabilityWait, ElapsedTimeAtAPoint) {
    const std::pair<long long, const char*> cases[] = {
        {0, "0:00"},     {999, "0:00"},      {59999, "0:59"}, {60000, "1:00"},
        {65400, "1:05"}, {3725000, "62:05"}, {-5, "0:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(pointElapsedText(ms), text) << ms;
}

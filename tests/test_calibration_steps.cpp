// The step table and the headless sequence, driven by a simulated unit with a
// known offset and gain error behind a fake station: no hardware, no clock.
#include "CalibrationSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace pyralo;

namespace {

CalAction out(bool on) {
    return {CalAction::Output, on};
}
CalAction amp(float v) {
    return {CalAction::Amplitude, false, v};
}
CalAction range(TPGA g) {
    return {CalAction::SetRange, false, 0, g};
}
CalAction act(CalAction::Kind k) {
    return {k};
}

} // namespace

TEST(CalibrationSteps, RowsOfTheTable) {
    const struct {
        TCalibrationCycle cycle;
        TCalibrationState state;
        bool record;
        std::vector<CalAction> then;
        TCalibrationCycle nextCycle;
        TCalibrationState next;
    } rows[] = {
        {ccBefore, csIdle, false, {out(false)}, ccBefore, csIdle},
        {ccAfter, csIdle, false, {out(false)}, ccAfter, csIdle},
        {ccBefore, csZero1x, true, {amp(0), range(pga2x)}, ccBefore, csZero2x},
        {ccBefore, csZero32x, true, {amp(0), range(pga64x)}, ccBefore, csZero64x},
        {ccBefore, csZero64x, true, {range(pga1x), amp(1.2f), out(true)}, ccBefore, csSpan1x},
        {ccBefore, csSpan1x, true, {amp(0.6f), range(pga2x)}, ccBefore, csSpan2x},
        {ccBefore, csSpan32x, true, {amp(0.01875f), range(pga64x)}, ccBefore, csSpan64x},
        {ccBefore,
         csSpan64x,
         true,
         {out(false), amp(0), range(pga1x), act(CalAction::StoreFactors)},
         ccAfter,
         csZero1x},
        {ccAfter, csZero8x, true, {amp(0), range(pga16x)}, ccAfter, csZero16x},
        {ccAfter, csZero64x, true, {range(pga1x), amp(1.2f), out(true)}, ccAfter, csSpan1x},
        {ccAfter, csSpan4x, true, {amp(0.15f), range(pga8x)}, ccAfter, csSpan8x},
        {ccAfter,
         csSpan64x,
         true,
         {act(CalAction::ClearChart), amp(0), out(false), act(CalAction::EnterIdle),
          act(CalAction::CalibrationModeOff), act(CalAction::MakeCertificate)},
         ccAfter,
         csIdle},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("cycle " + std::to_string(r.cycle) + " state " + std::to_string(r.state));
        const CalRow row = stepRow(r.cycle, r.state);
        EXPECT_EQ(row.record, r.record);
        EXPECT_EQ(row.then, r.then);
        EXPECT_EQ(row.nextCycle, r.nextCycle);
        EXPECT_EQ(row.nextState, r.next);
    }
}

TEST(CalibrationSteps, WalkMeasuresFourteenPointsPerCycleAtTheNominalVoltages) {
    TCalibrationCycle c = ccBefore;
    TCalibrationState s = csZero1x;
    std::vector<float> fullScale;
    int points = 0;
    while (s != csIdle && points < 100) {
        const CalRow row = stepRow(c, s);
        ++points;
        for (const CalAction& a : row.then)
            if (a.kind == CalAction::Amplitude && a.volts != 0)
                fullScale.push_back(a.volts);
        c = row.nextCycle;
        s = row.nextState;
    }
    EXPECT_EQ(points, 28);
    const std::vector<float> once = {1.2f, 0.6f, 0.3f, 0.15f, 0.075f, 0.0375f, 0.01875f};
    std::vector<float> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(fullScale, twice);
}

namespace {

// An instrument whose input reads trueOffset counts at 0 V and whose gain is
// off by gainError, a generator, and a meter that reads the generator exactly.
// The instrument corrects its readings with the factors last stored.
struct Bench : ICalibrationStation {
    double trueOffset = 1234;
    double gainError[PGACount] = {0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002};
    TCalibrationSettings stored{};
    bool calibrationMode = false;
    bool refuseCalibrationMode = false;
    TPGA gain = pga1x;
    float amplitude = 0;
    bool output = false;
    std::vector<std::string> log;
    int storeCount = 0;
    int certificates = 0;
    // Fails the next setAmplitude to this value once.
    float failAmplitudeOnce = -1;
    // Every action whose log line is this fails, after the first failSkip of them.
    std::string failAlways;
    int failSkip = 0;
    void failIfAsked() {
        if (!failAlways.empty() && log.back() == failAlways && failSkip-- <= 0)
            throw std::runtime_error("device gone");
    }
    // Runs inside the next setAmplitude, as an operator's click would during a
    // message box of the generator's manual mode.
    std::function<void()> duringAmplitude;
    // Runs inside setRange before the gain changes, as samples the instrument
    // sent at the old gain do while the link waits for the reply.
    std::function<void()> duringRange;

    Bench() {
        stored.RecordVersion = 2;
        stored.Calibrations = defaultCalFactors();
    }

    double volts() const { return output ? double(amplitude) : 0.0; }
    double countsPerMicrovolt(TPGA g) const {
        return 8388608 / (NominalFullScaleVolts[g] * 25 / 24 * (1 + gainError[g]));
    }
    TAnalogInputSample sample() const {
        const double counts = std::trunc(trueOffset + volts() * 1e6 * countsPerMicrovolt(gain));
        const auto& f = stored.Calibrations[gain];
        const double uV = (counts - f.Offset) * NominalFullScaleVolts[gain] * 25 / 24 / f.Span;
        return {int32_t(counts), int32_t(std::lround(uV * 1000))};
    }

    bool setCalibrationMode(bool on, TPGA g) override {
        log.push_back(std::string("mode ") + (on ? "on " : "off ") + gainName(g));
        if (on && refuseCalibrationMode)
            return false;
        calibrationMode = on;
        gain = g;
        return true;
    }
    void setRange(TPGA g) override {
        log.push_back("range " + gainName(g));
        failIfAsked();
        if (duringRange)
            duringRange();
        calibrationMode = true;
        gain = g;
    }
    TCalibrationSettings getCalibrationSettings() override { return stored; }
    void setCalibrationSettings(const TCalibrationSettings& v) override {
        log.push_back("store");
        ++storeCount;
        stored = v;
    }
    void setAmplitude(float v) override {
        log.push_back("amplitude " + std::to_string(v));
        failIfAsked();
        if (duringAmplitude)
            std::exchange(duringAmplitude, {})();
        if (v == failAmplitudeOnce) {
            failAmplitudeOnce = -1;
            throw std::runtime_error("generator busy");
        }
        amplitude = v;
    }
    void enableOutput(bool on) override {
        log.push_back(on ? "output on" : "output off");
        failIfAsked();
        output = on;
    }
    void clearChart() override {}
    void makeCertificate() override { ++certificates; }
    TClockDate today() override { return {2026, 12, 16}; }
};

// One instrument sample (while in calibration mode) and one meter reading per
// round, until the sequence is idle; returns the outcomes that ran.
std::vector<StepOutcome> runToIdle(TCalibrationSequence& seq, Bench& bench, int maxRounds = 5000,
                                   const std::function<void(const StepOutcome&)>& each = {}) {
    std::vector<StepOutcome> ran;
    for (int i = 0; i < maxRounds && seq.running(); ++i) {
        if (bench.calibrationMode)
            seq.newSample(bench.sample());
        const StepOutcome o = seq.newMeterReading(bench.volts() * 1000);
        if (o.ran) {
            ran.push_back(o);
            if (each)
                each(o);
        }
    }
    return ran;
}

} // namespace

TEST(CalibrationSequence, FullRunStoresWhatTheUnitNeeds) {
    Bench bench;
    TCalibrationSequence seq(bench);
    ASSERT_EQ(seq.start(), "");
    EXPECT_EQ(seq.state(), csZero1x);
    const auto ran = runToIdle(seq, bench);
    ASSERT_FALSE(seq.running());
    EXPECT_EQ(ran.size(), 28u);
    for (const auto& o : ran)
        EXPECT_EQ(o.error, "");
    EXPECT_EQ(bench.storeCount, 1);
    EXPECT_EQ(bench.certificates, 1);
    EXPECT_FALSE(bench.output);
    EXPECT_FALSE(bench.calibrationMode);
    // Offset 1234 counts; span 8388608 / 1.002 = 8371864.27 for every gain.
    for (size_t g = 0; g < PGACount; ++g) {
        SCOPED_TRACE(gainName(TPGA(g)));
        EXPECT_EQ(bench.stored.Calibrations[g].Offset, 1234);
        EXPECT_EQ(bench.stored.Calibrations[g].Span, 8371864);
        // As found, through the default factors: the 1234-count offset reads
        // 1234 * FS * 25/24 / 8388608 uV (183.88 uV at 1x), and the rest of the
        // full-scale reading is 0.2 % low.
        const double zeroReading = 1234 * NominalFullScaleVolts[g] * 25 / 24 / 8388608;
        const TCalibrationLine& before = seq.points(ccBefore)[g];
        EXPECT_NEAR(before.ZeroScale.PyraloVoltage, zeroReading, 0.001);
        EXPECT_EQ(before.ZeroScale.RawCounts, 1234);
        EXPECT_NEAR((before.FullScale.PyraloVoltage - zeroReading) /
                        before.FullScale.AgilentVoltage,
                    1 / 1.002, 2e-6);
        // As left: the new factors read the reference within 0.5 uV.
        const TCalibrationLine& after = seq.points(ccAfter)[g];
        EXPECT_NEAR(after.ZeroScale.PyraloVoltage, after.ZeroScale.AgilentVoltage, 0.5);
        EXPECT_NEAR(after.FullScale.PyraloVoltage, after.FullScale.AgilentVoltage, 0.5);
        EXPECT_NEAR(after.FullScale.AgilentVoltage, NominalFullScaleVolts[g], 0.1);
    }
    EXPECT_EQ(bench.stored.RecordVersion, 2);
    EXPECT_EQ(bench.stored.CalibrationDate, (TClockDate{2026, 12, 16}));
    EXPECT_EQ(seq.factorsAsFound().Calibrations[pga1x].Span, 8388608);
}

// As found, the offset of 1234 counts reads 91.9 uV at 2x and 46.0 uV at 4x: a
// step the filter smooths (under its 50 uV gate). A sample at the old gain that
// came in during the gain change must not open the new window, or the filter
// crawls from 91.9 down and the point records a level on the way.
TEST(CalibrationSequence, SamplesFromBeforeAGainChangeDoNotCountForTheNextPoint) {
    Bench bench;
    TCalibrationSequence seq(bench);
    bench.duringRange = [&] {
        if (bench.calibrationMode)
            for (int i = 0; i < 3; ++i)
                seq.newSample(bench.sample());
    };
    ASSERT_EQ(seq.start(), "");
    runToIdle(seq, bench);
    ASSERT_FALSE(seq.running());
    for (size_t g = 0; g < PGACount; ++g) {
        SCOPED_TRACE(gainName(TPGA(g)));
        const double zeroReading = 1234 * NominalFullScaleVolts[g] * 25 / 24 / 8388608;
        EXPECT_NEAR(seq.points(ccBefore)[g].ZeroScale.PyraloVoltage, zeroReading, 0.001);
        EXPECT_EQ(bench.stored.Calibrations[g].Offset, 1234);
    }
}

TEST(CalibrationSequence, RetriedSetUpDoesNotRecordThePointAgain) {
    Bench bench;
    bench.failAmplitudeOnce = 0.6f; // the set-up after the 1x full-scale point
    TCalibrationSequence seq(bench);
    ASSERT_EQ(seq.start(), "");
    int32_t recorded = 0;
    bool failedSeen = false;
    runToIdle(seq, bench, 5000, [&](const StepOutcome& o) {
        if (!o.error.empty() && !failedSeen) {
            failedSeen = true;
            EXPECT_EQ(o.error, "generator busy");
            EXPECT_FALSE(o.moved);
            EXPECT_EQ(seq.state(), csSpan1x);
            recorded = seq.points(ccBefore)[pga1x].FullScale.RawCounts;
            // Conditions change before the retry: a recording now would differ.
            bench.trueOffset += 500;
        }
    });
    ASSERT_TRUE(failedSeen);
    EXPECT_FALSE(seq.running());
    EXPECT_EQ(bench.storeCount, 1);
    EXPECT_EQ(seq.points(ccBefore)[pga1x].FullScale.RawCounts, recorded);
    // 1234 + 1200000.05 uV * 8388608 / (1250000 * 1.002) = 8038224.9, truncated.
    EXPECT_EQ(recorded, 8038224);
}

// A set-up that keeps failing (the generator or the instrument gone) is tried
// three times, then the calibration ends the one way every ending takes.
TEST(CalibrationSequence, ASetUpFailingThreeTimesEndsTheCalibration) {
    const struct {
        const char* failing; // the action that fails
        int skip;            // times it succeeds first
        TCalibrationState state;
        TCalibrationCycle cycle;
        bool stored;
    } cases[] = {
        // The generator's next set-point after the 1x full-scale point.
        {"amplitude 0.600000", 0, csSpan1x, ccBefore, false},
        // Switching the output on for the full-scale points.
        {"output on", 0, csZero64x, ccBefore, false},
        // The instrument's change to gain 2x.
        {"range 2x", 0, csZero1x, ccBefore, false},
        // The 4x set-point of the second cycle: the new factors are stored by then.
        {"amplitude 0.300000", 1, csSpan2x, ccAfter, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        Bench bench;
        TCalibrationSequence seq(bench);
        ASSERT_EQ(seq.start(), "");
        bench.failAlways = c.failing;
        bench.failSkip = c.skip;
        std::vector<StepOutcome> failed;
        TCalibrationState failedIn = csIdle;
        runToIdle(seq, bench, 5000, [&](const StepOutcome& o) {
            if (o.error.empty())
                return;
            if (failed.empty())
                failedIn = seq.state();
            failed.push_back(o);
        });
        EXPECT_FALSE(seq.running());
        ASSERT_EQ(failed.size(), 3u);
        EXPECT_EQ(failedIn, c.state);
        EXPECT_EQ(seq.cycle(), c.cycle);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(failed[i].error, "device gone");
            EXPECT_EQ(failed[i].tries, i + 1);
            EXPECT_EQ(failed[i].aborted, i == 2);
        }
        EXPECT_EQ(std::count(bench.log.begin(), bench.log.end(), c.failing), 3 + c.skip);
        // The way out, once: output off, 0 V, calibration mode off.
        const std::vector<std::string> tail(bench.log.end() - 3, bench.log.end());
        EXPECT_EQ(tail,
                  (std::vector<std::string>{"output off", "amplitude 0.000000", "mode off 1x"}));
        // Whoever ends it again (the run) finds it done.
        const size_t logged = bench.log.size();
        EXPECT_EQ(seq.end(), "");
        EXPECT_EQ(bench.log.size(), logged);
        EXPECT_FALSE(bench.output);
        EXPECT_FALSE(bench.calibrationMode);
        EXPECT_EQ(bench.certificates, 0);
        EXPECT_EQ(seq.factorsStored(), c.stored);
        EXPECT_EQ(bench.storeCount, c.stored ? 1 : 0);
        if (!c.stored) {
            EXPECT_EQ(bench.stored.Calibrations[pga1x].Span, 8388608);
        }
    }
}

// A step that fails once or twice and then succeeds goes on: the count is of
// failures in a row.
TEST(CalibrationSequence, FailuresThatMendThemselvesDoNotEndIt) {
    Bench bench;
    TCalibrationSequence seq(bench);
    ASSERT_EQ(seq.start(), "");
    int failures = 0;
    // Two failures at the 600 mV set-point, then two at the 300 mV one.
    bench.failAlways = "amplitude 0.600000";
    runToIdle(seq, bench, 5000, [&](const StepOutcome& o) {
        if (o.error.empty())
            return;
        ++failures;
        EXPECT_LE(o.tries, 2);
        if (o.tries == 2)
            bench.failAlways = bench.failAlways == "amplitude 0.600000" ? "amplitude 0.300000" : "";
    });
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(bench.storeCount, 1);
    EXPECT_EQ(bench.certificates, 1);
}

// The way out tries each part even when one fails, tells what failed, and is
// done once per calibration.
TEST(CalibrationSequence, TheWayOutTriesEveryPartOnce) {
    Bench bench;
    TCalibrationSequence seq(bench);
    ASSERT_EQ(seq.start(), "");
    bench.log.clear();
    bench.failAlways = "output off";
    EXPECT_EQ(seq.end(), "The generator's output could not be switched off: device gone");
    EXPECT_EQ(bench.log,
              (std::vector<std::string>{"output off", "amplitude 0.000000", "mode off 1x"}));
    EXPECT_FALSE(bench.calibrationMode);
    EXPECT_EQ(seq.end(), "The generator's output could not be switched off: device gone");
    EXPECT_EQ(seq.abort(), "");
    EXPECT_EQ(bench.log.size(), 3u);
}

TEST(CalibrationSequence, ImplausibleFactorsAbortAndStoreNothing) {
    Bench bench;
    // Full scale reads trunc(8053063.68 / 1.2) = 6710886 counts above the offset:
    // span 6710886 * 25/24 = 6990506.25, 16.7 % under the nominal 8388608.
    bench.gainError[pga8x] = 0.2;
    TCalibrationSequence seq(bench);
    ASSERT_EQ(seq.start(), "");
    const auto ran = runToIdle(seq, bench);
    ASSERT_FALSE(ran.empty());
    EXPECT_TRUE(ran.back().aborted);
    EXPECT_EQ(ran.back().error, "Gain 8x: span 6990506 counts is not plausible");
    EXPECT_EQ(bench.storeCount, 0);
    EXPECT_EQ(bench.stored.Calibrations[pga8x].Span, 8388608);
    EXPECT_EQ(bench.certificates, 0);
    EXPECT_FALSE(bench.output);
    EXPECT_FALSE(bench.calibrationMode);
    EXPECT_EQ(seq.cycle(), ccBefore);
}

TEST(CalibrationSequence, AbortStartAndIdle) {
    Bench bench;
    TCalibrationSequence seq(bench);
    // Abort while idle does nothing.
    EXPECT_EQ(seq.abort(), "");
    EXPECT_TRUE(bench.log.empty());

    bench.refuseCalibrationMode = true;
    EXPECT_EQ(seq.start(), RegistrationActiveText);
    EXPECT_FALSE(seq.running());

    bench.refuseCalibrationMode = false;
    ASSERT_EQ(seq.start(), "");
    for (int i = 0; i < 100 && seq.state() == csZero1x; ++i) {
        seq.newSample(bench.sample());
        seq.newMeterReading(0);
    }
    ASSERT_EQ(seq.state(), csZero2x);
    bench.log.clear();
    bench.output = true;
    EXPECT_EQ(seq.abort(), "");
    EXPECT_EQ(bench.log,
              (std::vector<std::string>{"output off", "amplitude 0.000000", "mode off 1x"}));
    EXPECT_FALSE(seq.running());

    // The idle row: the generator off once, the instrument left alone.
    seq.instrument().ValuesChangeStable = true;
    seq.meter().MeasuredValuesStable = true;
    bench.log.clear();
    for (int i = 0; i < 3; ++i)
        seq.newMeterReading(0);
    EXPECT_EQ(bench.log, (std::vector<std::string>{"output off"}));
}

TEST(CalibrationSequence, AbortDuringAStepIsNotUndoneByIt) {
    Bench bench;
    TCalibrationSequence seq(bench);
    ASSERT_EQ(seq.start(), "");
    bench.duringAmplitude = [&] { EXPECT_EQ(seq.abort(), ""); };
    bool ran = false;
    for (int i = 0; i < 100 && !ran; ++i) {
        seq.newSample(bench.sample());
        ran = seq.newMeterReading(0).ran;
    }
    ASSERT_TRUE(ran);
    EXPECT_FALSE(seq.running());
    EXPECT_EQ(seq.state(), csIdle);
    EXPECT_FALSE(bench.output);
    // The rest of the row (the change to gain 2x) is not carried out.
    EXPECT_FALSE(bench.calibrationMode);
    EXPECT_EQ(std::count(bench.log.begin(), bench.log.end(), "range 2x"), 0);
}

TEST(CalibrationSequence, TellsWhatTheStepWaitsFor) {
    Bench bench;
    TCalibrationSequence seq(bench);
    EXPECT_EQ(seq.waitingFor(), "");
    ASSERT_EQ(seq.start(), "");
    EXPECT_EQ(seq.waitingFor(), "As found, zero at 1x: waiting for instrument samples (0 of 16) "
                                "and a stable multimeter reading");
    for (int i = 0; i < 5; ++i)
        seq.newSample(bench.sample());
    seq.meter().MeasuredValuesStable = true;
    EXPECT_EQ(seq.waitingFor(), "As found, zero at 1x: waiting for instrument samples (5 of 16)");
    // The jump of the first sample keeps the change window unsteady past 16.
    for (int i = 0; i < 11; ++i)
        seq.newSample(bench.sample());
    EXPECT_EQ(seq.waitingFor(), "As found, zero at 1x: waiting for a stable instrument reading");
    seq.newSample(bench.sample());
    EXPECT_EQ(seq.waitingFor(), "As found, zero at 1x: waiting for the next multimeter reading");
}

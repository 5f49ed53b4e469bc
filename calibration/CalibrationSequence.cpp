#include "CalibrationSequence.h"

#include <exception>
#include <stdexcept>

namespace pyralo {

namespace {

// Clears a flag when the step ends in any way.
struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
};

std::string messageOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unknown failure.";
    }
}

} // namespace

void TCalibrationSequence::restartWindows() {
    FInstrument.restart();
    FMeter.MeasuredValuesStable = false;
}

void TCalibrationSequence::readCurrentFactors() {
    FAdjustmentFactors = {};
    FAdjustmentFactors.Calibrations = defaultCalFactors();
    FAdjustmentFactors = FStation.getCalibrationSettings();
}

std::string TCalibrationSequence::start() {
    if (FInStep) return "A calibration step is running.";
    try {
        FStation.setCalibrationMode(false, pga1x);
        FInstrument.restart();
        readCurrentFactors();
        FFactorsAsFound = FAdjustmentFactors;
        for (auto& set : FCalibrations) set = {};
        FRecorded = false;
        FCycle = ccBefore;
        FState = csZero1x;
        FStation.setAmplitude(zeroVolts(pga1x));
        FStation.enableOutput(false);
        FMeter.MeasuredValuesStable = false;
        if (!FStation.setCalibrationMode(true, pga1x)) {
            // Nothing runs on a refused start: no samples would ever come.
            FState = csIdle;
            return RegistrationActiveText;
        }
    } catch (...) {
        const std::string why = messageOf(std::current_exception());
        abort();
        return why;
    }
    return {};
}

std::string TCalibrationSequence::abort() {
    if (FState == csIdle) return {};
    FState = csIdle;
    FRecorded = false;
    std::string failed;
    // The voltage off first: that matters most, and each part is tried even
    // when the one before failed (the instrument may be gone).
    auto attempt = [&](auto&& action) {
        try {
            action();
        } catch (...) {
            if (failed.empty()) failed = messageOf(std::current_exception());
        }
    };
    attempt([&] { FStation.enableOutput(false); });
    attempt([&] { FStation.setAmplitude(zeroVolts(pga1x)); });
    attempt([&] { FStation.setCalibrationMode(false, pga1x); });
    return failed;
}

PyraloSampleView TCalibrationSequence::newSample(const TAnalogInputSample& sample) {
    return FInstrument.add(sample, FState);
}

void TCalibrationSequence::recordPoint() {
    const TCalibrationPoint p{FMeter.StableMeasuredValue, FInstrument.StablePyraloValue,
                              FInstrument.StablePyraloCounts};
    TCalibrationLine& line = FCalibrations[FCycle][gainOf(FState)];
    (isZeroState(FState) ? line.ZeroScale : line.FullScale) = p;
    FRecorded = true;
}

void TCalibrationSequence::run(const CalAction& a) {
    switch (a.kind) {
    case CalAction::Output:
        FStation.enableOutput(a.on);
        break;
    case CalAction::Amplitude:
        FStation.setAmplitude(a.volts);
        break;
    case CalAction::SetRange:
        restartWindows();
        FStation.setRange(a.gain);
        FStation.clearChart();
        break;
    case CalAction::StoreFactors: {
        const FactorResult r =
            calcNewCalFactors(FCalibrations[ccBefore], FAdjustmentFactors, FStation.today());
        if (!r.Settings) throw EImplausibleFactors(r.Error);
        FAdjustmentFactors = *r.Settings;
        FStation.setCalibrationSettings(FAdjustmentFactors);
        readCurrentFactors();
        break;
    }
    case CalAction::ClearChart:
        FStation.clearChart();
        break;
    case CalAction::EnterIdle:
        FState = csIdle;
        FRecorded = false;
        break;
    case CalAction::CalibrationModeOff:
        FStation.setCalibrationMode(false, pga1x);
        break;
    case CalAction::MakeCertificate:
        FStation.makeCertificate();
        break;
    }
}

StepOutcome TCalibrationSequence::newMeterReading(double millivolts) {
    FMeter.add(millivolts);
    StepOutcome out;
    if (FInStep) return out;
    Guard inStep(FInStep);
    if (!(FInstrument.ValuesChangeStable && FMeter.MeasuredValuesStable)) return out;

    const CalRow row = stepRow(FCycle, FState);
    out.ran = true;
    if (FState == csIdle) {
        // Only once after the end or an abort: the idle limits of 0 keep the
        // change window from becoming stable again.
        FInstrument.ValuesChangeStable = false;
        try {
            for (const CalAction& a : row.then) run(a);
        } catch (...) {
            out.error = messageOf(std::current_exception());
        }
        return out;
    }
    if (row.record && !FRecorded) recordPoint();
    try {
        for (const CalAction& a : row.then) run(a);
    } catch (const EImplausibleFactors& e) {
        // Nothing was stored and the instrument keeps its previous factors; a
        // retry would compute the same, so the calibration ends here.
        out.error = e.what();
        abort();
        out.aborted = true;
        return out;
    } catch (...) {
        out.error = messageOf(std::current_exception());
        // A failure after the end row made the state idle: the factors are
        // stored, only what followed (the certificate) is missing.
        out.moved = FState == csIdle;
        return out;
    }
    FRecorded = false;
    FCycle = row.nextCycle;
    FState = row.nextState;
    out.moved = true;
    return out;
}

} // namespace pyralo

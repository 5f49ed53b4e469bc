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
    if (FInStep)
        return "A calibration step is running.";
    const unsigned run0 = ++FRun;
    FEnded = false;
    FEndFailures.clear();
    FFactorsStored = false;
    FStepFailures = 0;
    try {
        FStation.setCalibrationMode(false, pga1x);
        FInstrument.restart();
        readCurrentFactors();
        FFactorsAsFound = FAdjustmentFactors;
        for (auto& set : FCalibrations)
            set = {};
        FRecorded = false;
        FCycle = ccBefore;
        FState = csZero1x;
        FStation.setAmplitude(zeroVolts(pga1x));
        FStation.enableOutput(false);
        FMeter.MeasuredValuesStable = false;
        if (!FStation.setCalibrationMode(true, pga1x)) {
            // Nothing runs on a refused start: no samples would ever come. The
            // output is off and the instrument never went into calibration mode.
            FState = csIdle;
            FEnded = true;
            return RegistrationActiveText;
        }
    } catch (...) {
        const std::string why = messageOf(std::current_exception());
        end();
        return why;
    }
    if (FRun != run0) {
        // Ended (by a signal, say) while the start waited for a device: what the
        // start did after that is undone the same way.
        FEnded = false;
        end();
        return "The calibration was stopped while it started.";
    }
    return {};
}

std::string TCalibrationSequence::abort() {
    if (FState == csIdle)
        return {};
    return end();
}

std::string TCalibrationSequence::end() {
    if (FEnded)
        return FEndFailures;
    FEnded = true;
    ++FRun;
    FState = csIdle;
    FRecorded = false;
    FStepFailures = 0;
    std::string failed;
    // The voltage off first: that matters most, and each part is tried even
    // when the one before failed. The set-point 0 also covers a generator whose
    // output switch no longer answers but whose converter still does.
    auto attempt = [&](const char* what, auto&& action) {
        try {
            action();
        } catch (...) {
            if (!failed.empty())
                failed += '\n';
            failed += what + messageOf(std::current_exception());
        }
    };
    attempt("The generator's output could not be switched off: ",
            [&] { FStation.enableOutput(false); });
    attempt("The generator could not be set to 0 V: ",
            [&] { FStation.setAmplitude(zeroVolts(pga1x)); });
    attempt("The instrument could not be taken out of calibration mode: ", [&] {
        if (!FStation.setCalibrationMode(false, pga1x))
            throw std::runtime_error("the instrument refused.");
    });
    FEndFailures = failed;
    return failed;
}

std::string TCalibrationSequence::waitingFor() const {
    if (FState == csIdle)
        return {};
    const TPGA g = gainOf(FState);
    std::string text = std::string(FCycle == ccBefore ? "As found" : "As left") + ", " +
                       (isZeroState(FState) ? "zero" : "full scale") + " at " + gainName(g) +
                       ": waiting for ";
    std::string what;
    if (!FInstrument.ValuesChangeStable) {
        const int n = FInstrument.NrOfPyraloSamplesCollected;
        what = n < PyraloWindowSize ? "instrument samples (" + std::to_string(n) + " of 16)"
                                    : "a stable instrument reading";
    }
    if (!FMeter.MeasuredValuesStable) {
        if (!what.empty())
            what += " and ";
        what += "a stable multimeter reading";
    }
    return text + (what.empty() ? "the next multimeter reading" : what);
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
        // Samples the instrument sent at the old gain arrive while the link waits
        // for the reply and would open the new window: taken unfiltered, a stale
        // level there makes the filter crawl to the new one (a step under the
        // filter's 50 uV gate, 4x to 64x as found), which holds the point for
        // seconds and records a level on its way. The 16 samples count from here.
        FInstrument.restart();
        FStation.clearChart();
        break;
    case CalAction::StoreFactors: {
        const FactorResult r =
            calcNewCalFactors(FCalibrations[ccBefore], FAdjustmentFactors, FStation.today());
        if (!r.Settings)
            throw EImplausibleFactors(r.Error);
        FAdjustmentFactors = *r.Settings;
        FStation.setCalibrationSettings(FAdjustmentFactors);
        FFactorsStored = true;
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
    if (FInStep)
        return out;
    Guard inStep(FInStep);
    if (!(FInstrument.ValuesChangeStable && FMeter.MeasuredValuesStable))
        return out;

    const CalRow row = stepRow(FCycle, FState);
    out.ran = true;
    if (FState == csIdle) {
        // Only once after the end or an abort: the idle limits of 0 keep the
        // change window from becoming stable again.
        FInstrument.ValuesChangeStable = false;
        try {
            for (const CalAction& a : row.then)
                run(a);
        } catch (...) {
            out.error = messageOf(std::current_exception());
        }
        return out;
    }
    if (row.record && !FRecorded)
        recordPoint();
    const unsigned run0 = FRun;
    try {
        // An abort while an action waited ends the row there.
        for (const CalAction& a : row.then)
            if (FRun == run0)
                run(a);
    } catch (const EImplausibleFactors& e) {
        if (FRun != run0)
            return out;
        // Nothing was stored and the instrument keeps its previous factors; a
        // retry would compute the same, so the calibration ends here.
        out.error = e.what();
        end();
        out.aborted = true;
        return out;
    } catch (...) {
        out.error = messageOf(std::current_exception());
        if (FRun != run0)
            return out;
        // A failure after the end row made the state idle: the factors are
        // stored, only what followed (the certificate) is missing.
        out.moved = FState == csIdle;
        if (out.moved)
            return out;
        out.tries = ++FStepFailures;
        if (FStepFailures >= MaxStepTries) {
            end();
            out.aborted = true;
        }
        return out;
    }
    if (FRun != run0)
        return out; // aborted while the step waited
    FStepFailures = 0;
    FRecorded = false;
    FCycle = row.nextCycle;
    FState = row.nextState;
    out.moved = true;
    return out;
}

} // namespace pyralo

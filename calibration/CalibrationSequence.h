// Runs a calibration headless: instrument samples and meter readings come in,
// the steps of the table go out to a station (instrument, generator, chart,
// certificate). The window, the command line and the tests drive this one
// class; only the station differs.
//
// A step runs at a meter reading when both the instrument's change window and
// the meter's window are stable. It records its point once, then makes the
// set-up for the next point; the state moves on only when every action of the
// set-up succeeded. A failed set-up is retried at the next stable reading
// without recording again, so a point is never taken under other conditions;
// after MaxStepTries failures in a row the calibration ends.
//
// Every ending (the last step, an abort, a failure) goes through end(): the
// generator output off, its set-point 0, the instrument out of calibration
// mode.
#pragma once

#include "CalibrationFactors.h"
#include "CalibrationReadings.h"
#include "CalibrationSteps.h"

#include <stdexcept>
#include <string>

namespace pyralo {

// What the sequence needs from the outside. Every operation may throw; the
// message of a std::exception is shown to the operator.
class ICalibrationStation {
public:
    virtual ~ICalibrationStation() = default;
    virtual bool setCalibrationMode(bool on, TPGA gain) = 0;
    virtual void setRange(TPGA gain) = 0;
    virtual TCalibrationSettings getCalibrationSettings() = 0;
    virtual void setCalibrationSettings(const TCalibrationSettings& value) = 0;
    virtual void setAmplitude(float volts) = 0;
    virtual void enableOutput(bool on) = 0;
    virtual void clearChart() = 0;
    virtual void makeCertificate() = 0;
    virtual TClockDate today() = 0;
};

// Computed factors failed their plausibility checks; the text names the gain.
class EImplausibleFactors : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* RegistrationActiveText =
    "A registration is currently active,\rplease first stop this before you start a calibration.";

// A set-up that failed this often in a row ends the calibration. A generator
// or an instrument that failed three times will not mend itself, and while the
// step is tried again the output stays at the voltage of the last point.
inline constexpr int MaxStepTries = 3;

struct StepOutcome {
    bool ran = false;     // a row was carried out (completely or not)
    bool moved = false;   // the state moved on
    std::string error;    // why the row stopped, or why the calibration ended
    bool aborted = false; // the calibration ended here (and end() was done)
    int tries = 0;        // failed tries of this step's set-up so far
};

class TCalibrationSequence {
public:
    explicit TCalibrationSequence(ICalibrationStation& station) : FStation(station) {}

    // Starts a new calibration. Returns an empty text, or why it did not start.
    std::string start();
    // The operator's abort: end() for a running calibration; nothing when idle.
    std::string abort();
    // The one way out of a calibration, for every ending: the state idle, the
    // generator output off, its set-point 0, the instrument out of calibration
    // mode; each tried even when another fails (the generator or the
    // instrument may be gone). Returns what could not be done, one line each,
    // or an empty text. Done once per calibration: later calls return the
    // same text without acting again.
    std::string end();
    // The new factors were written to the instrument in this calibration.
    bool factorsStored() const { return FFactorsStored; }
    // A step's actions are being carried out (they may wait for the devices).
    bool inStep() const { return FInStep; }

    PyraloSampleView newSample(const TAnalogInputSample& sample);
    // One meter reading in millivolts; offers a step.
    StepOutcome newMeterReading(double millivolts);

    // What the running step waits for, for the operator: the point being
    // measured and which reading is not yet stable. Empty when idle.
    std::string waitingFor() const;

    TCalibrationState state() const { return FState; }
    TCalibrationCycle cycle() const { return FCycle; }
    bool running() const { return FState != csIdle; }
    const TCalibrationSet& points(TCalibrationCycle c) const { return FCalibrations[c]; }
    const TCalibrationSettings& adjustmentFactors() const { return FAdjustmentFactors; }
    // Factors read at the start, before anything was stored.
    const TCalibrationSettings& factorsAsFound() const { return FFactorsAsFound; }
    PyraloReadings& instrument() { return FInstrument; }
    MeterReadings& meter() { return FMeter; }
    const PyraloReadings& instrument() const { return FInstrument; }
    const MeterReadings& meter() const { return FMeter; }

private:
    void recordPoint();
    void run(const CalAction& a);
    void restartWindows();
    void readCurrentFactors();

    ICalibrationStation& FStation;
    PyraloReadings FInstrument;
    MeterReadings FMeter;
    TCalibrationState FState = csIdle;
    TCalibrationCycle FCycle = ccBefore;
    TCalibrationSet FCalibrations[2]{};
    TCalibrationSettings FAdjustmentFactors{};
    TCalibrationSettings FFactorsAsFound{};
    bool FRecorded = false; // the current state's point is recorded; its set-up is pending
    bool FInStep = false;
    int FStepFailures = 0; // failed tries of the current state's set-up
    bool FFactorsStored = false;
    bool FEnded = true; // end() was done for the current calibration
    std::string FEndFailures;
    // Changes at every start and abort: a step during which the operator
    // aborted (or restarted) must not store its state afterwards.
    unsigned FRun = 0;
};

} // namespace pyralo

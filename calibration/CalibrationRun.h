// One calibration run, shared by the window and the command-line client: the
// instrument's analog samples and the multimeter's readings go in, the run
// drives the sequence over the station, and tells what the operator must see
// (the step, what it waits for, the readings, each point as it is recorded,
// the factors) and how it ended. At the end the certificate maker is called
// with everything that goes on the certificate, kept in memory so that a
// failed certificate can be made again.
#pragma once

#include "AgilentMeters.h"
#include "CalibrationSequence.h"
#include "CalibrationStation.h"
#include "Certificate.h"
#include "QvTypes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace pyralo {

class TCommsData;
class TVGData;

// Everything a certificate shows, and where each number came from.
struct TCalibrationRecord {
    QString Operator;
    QString Printer;               // CUPS queue; empty: not printed
    bool NewFromFactory = false;   // the "as found" part is left off the certificate
    TAgilent Meter;                // the meter that took the readings (remembered at the start)
    TFactorySettings Instrument{}; // serial number and name, read at the start
    QDateTime Started;             // local time of the host
    QDateTime Finished;
    TCalibrationSettings FactorsAsFound{}; // read before anything was stored
    TCalibrationSettings FactorsAsLeft{};  // stored and read back
    TCalibrationSet AsFound{};             // points of the first cycle (old factors)
    TCalibrationSet AsLeft{};              // points of the second cycle (new factors)
};

// The certificate files, made from a record. Throws std::exception with a text
// for the operator (template missing, converter failing, unknown printer).
struct TCertificateFiles {
    QString Workbook; // .xlsx
    QString Pdf;
    QString Json;
    QString PrintJob; // empty when nothing was printed
    QString Dcc;      // the digital calibration certificate (.dcc.xml)
    // What the operator should pass on to the administrator (laboratory
    // fields the digital certificate lacks); empty when nothing.
    QString Notice;
};
class ICalibrationCertificate {
public:
    virtual ~ICalibrationCertificate() = default;
    virtual TCertificateFiles make(const TCalibrationRecord& record) = 0;
    // What the last make() wrote, step by step, also when it threw: the station
    // records keep each file with its SHA-256. A maker that keeps none says so
    // with an empty report.
    virtual TCertificateReport lastReport() const { return {}; }
};

// The start of a run: who calibrates, with which meter, printed where.
struct TCalibrationSetup {
    QString Operator;
    QString Printer;
    bool NewFromFactory = false;
    TAgilent Meter;
};

enum class TRunEnd { Succeeded, Aborted, Failed };

// A failed step is tried again at the next stable reading, at most
// MaxStepTries times (see the sequence). Stable readings can be slow to come
// (16 fresh samples after a gain change, a new meter window), so the tries
// are also bounded in time: a step still failing this long after its first
// failure ends the run. Three tries of a generator that answers nothing take
// about 3 s of reply time-outs plus the waits for the readings.
inline constexpr int StepRetryWindowMs = 15000;

// What the operator is told was kept at an ending other than success.
inline constexpr char NothingStoredText[] =
    "Nothing was stored; the instrument keeps its previous factors.";
inline constexpr char FactorsStoredText[] =
    "The new factors are stored in the instrument; no certificate was made.";

class TCalibrationRun : public QObject {
    Q_OBJECT
public:
    // The link and the generator must outlive the run.
    TCalibrationRun(TCommsData& link, TVGData& generator, QObject* parent = nullptr);
    ~TCalibrationRun() override;

    void setCertificateMaker(ICalibrationCertificate* maker) { FCertificate = maker; }
    const ICalibrationCertificate* certificateMaker() const { return FCertificate; }
    // A run that receives no sample (or no meter reading) for this long is
    // aborted: the instrument or the meter is gone. 0 switches the watch off.
    void setSampleTimeout(int milliseconds);
    void setMeterTimeout(int milliseconds);

    // Starts a calibration. Returns an empty text, or why it did not start
    // (then nothing runs and finished() is not emitted).
    QString start(const TCalibrationSetup& setup);
    // The operator's "Abort": generator off, calibration mode off; finished(Aborted).
    // Also a signal or a lost meter, with their reason. Nothing when not running.
    void abort(const QString& why = QStringLiteral("The calibration was aborted."));
    // The instrument link went away or the window closes: as abort, with the
    // reason told to the operator.
    void linkLost();
    // How long a failing step may go on being tried (StepRetryWindowMs); for tests.
    void setStepRetryWindow(int milliseconds);

    // Inputs. handleDatablock takes the link's unsolicited blocks and returns
    // whether it was an analog sample (code 32) it used.
    bool handleDatablock(const uint8_t* block, int count);
    void instrumentSample(const TAnalogInputSample& sample);
    void meterReading(double millivolts);

    // Makes the certificate again from the record in memory (after a failure).
    // Returns the files or throws like ICalibrationCertificate::make.
    TCertificateFiles retryCertificate();

    bool running() const { return FSequence.running(); }
    // Whether the last run has ended (finished() was emitted); also before the
    // first. A certificate made again afterwards comes after its end.
    bool ended() const { return FFinished; }
    TCalibrationState state() const { return FSequence.state(); }
    TCalibrationCycle cycle() const { return FSequence.cycle(); }
    QString waitingFor() const;
    // Time at the current point (since the step last changed), and each
    // stability limit that holds it with by how much (empty: none).
    qint64 pointElapsedMs() const;
    QString unmetLimits() const;
    const TCalibrationRecord& record() const { return FRecord; }
    const TCalibrationSequence& sequence() const { return FSequence; }
    TCalibrationSequence& sequence() { return FSequence; }
    TCalibrationStation& station() { return FStation; }

signals:
    // The step (state, cycle) changed; also at start and end.
    void stepChanged();
    // What the run waits for now (meter, instrument, generator), for the status line.
    void waitingChanged(const QString& text);
    void sampleTaken(const pyralo::PyraloSampleView& view);
    // A meter reading with its window's state.
    void meterTaken(double millivolts, bool stable);
    void pointRecorded(pyralo::TCalibrationCycle cycle, pyralo::TPGA gain, bool zero,
                       const pyralo::TCalibrationPoint& point);
    void factorsStored(const pyralo::TCalibrationSettings& factors);
    void clearChart();
    // A step failed; the run goes on (it is retried at the next stable reading).
    void stepFailed(const QString& message);
    void certificateMade(const pyralo::TCertificateFiles& files);
    void certificateFailed(const QString& message);
    // The end of a run that started: how, and the text for the operator.
    void finished(pyralo::TRunEnd end, const QString& message);

private:
    // The one way out of every run, whatever ended it: the sequence's end()
    // (output off, set-point 0, calibration mode off), then finished() with the
    // reason, what could not be switched off, and what was kept.
    void finish(TRunEnd end, const QString& message);
    void stepRetryExpired();
    void afterStep(const StepOutcome& outcome, TCalibrationState before,
                   TCalibrationCycle cycleBefore);
    void makeCertificate();
    void watchdog();
    void setWaiting(const QString& text);

    TCalibrationStation FStation;
    TCalibrationSequence FSequence;
    ICalibrationCertificate* FCertificate = nullptr;
    TCalibrationRecord FRecord;
    QTimer FSampleWatch;
    QTimer FMeterWatch;
    QTimer FStepRetryWatch; // runs from a step's first failure until it moves on
    bool FStepRetryExpired = false;
    QString FStepError; // the last failure of the current step
    bool FFinished = true;
    QString FWaiting;
    QElapsedTimer FPointClock;
    QString FGeneratorWait;
    bool FCertificatePending = false;
    std::optional<std::pair<TCalibrationCycle, TCalibrationState>> FLastRecorded;
    QString FCertificateError;
};

} // namespace pyralo

Q_DECLARE_METATYPE(pyralo::TRunEnd)

/*
 * Drives one calibration from two incoming streams and reports it through signals. Instrument
 * samples and meter readings both go into the sequence, but a step is run and judged only on a
 * meter reading, whose outcome afterStep() turns into a recorded point, a retry, the next step or
 * the end. Single-shot timers watch both streams for silence and bound how long a failing step may
 * be retried. start() has to succeed first; after that every ending goes through finish(), which
 * acts once per run. The record filled along the way outlives the run, so that a certificate can
 * be made from it again.
 */
#include "CalibrationRun.h"

#include "CalibrationLog.h"
#include "CalibrationPageTexts.h"
#include "CommandTable.h"
#include "dmComms.h"
#include "StabilityWait.h"

#include <span>

namespace pyralo {

namespace {

bool rowHas(const CalRow& row, CalAction::Kind kind) {
    for (const CalAction& a : row.then)
        if (a.kind == kind)
            return true;
    return false;
}

// Three significant digits without trailing zeros: 10000 ms gives "10", 2500 ms gives "2.5". From
// 1000 s on the text turns to exponent form, "1e+03".
QString seconds(int ms) {
    return QString::number(ms / 1000.0, 'g', 3);
}

} // namespace

TCalibrationRun::TCalibrationRun(TCommsData& link, TVGData& generator, QObject* parent)
    : QObject(parent), FStation(link, generator), FSequence(FStation) {
    // Lets the enum travel as an argument of a queued signal.
    qRegisterMetaType<TRunEnd>();
    // The text is also kept in FGeneratorWait, because samples go on arriving during the wait and
    // would otherwise replace it with the sequence's own text. afterStep() clears it.
    FStation.OnGenerator = [this](const QString& text) {
        FGeneratorWait = text;
        setWaiting(QStringLiteral("Waiting for ") + text);
    };
    FStation.OnClearChart = [this] { emit clearChart(); };
    // Connected first, so the clock is restarted before anyone shows the new step.
    connect(this, &TCalibrationRun::stepChanged, this, [this] { FPointClock.start(); });
    // The certificate is made once the step is over and the record is complete,
    // so that its failure cannot undo the end of the calibration.
    FStation.OnMakeCertificate = [this] { FCertificatePending = true; };
    // Each start() on a running watch begins its interval anew, so a watch fires only after a full
    // interval without a restart.
    for (QTimer* t : {&FSampleWatch, &FMeterWatch, &FStepRetryWatch})
        t->setSingleShot(true);
    FStepRetryWatch.setInterval(StepRetryWindowMs);
    connect(&FStepRetryWatch, &QTimer::timeout, this, &TCalibrationRun::stepRetryExpired);
    FSampleWatch.setInterval(10000);
    FMeterWatch.setInterval(15000);
    connect(&FSampleWatch, &QTimer::timeout, this, [this] {
        abort(
            QStringLiteral("No samples from the instrument for %1 s; the calibration was aborted.")
                .arg(seconds(FSampleWatch.interval())));
    });
    connect(&FMeterWatch, &QTimer::timeout, this, [this] {
        abort(
            QStringLiteral("No reading from the multimeter for %1 s; the calibration was aborted.")
                .arg(seconds(FMeterWatch.interval())));
    });
}

TCalibrationRun::~TCalibrationRun() {
    // A run must not outlive its window or command with the voltage on.
    if (running()) {
        // end() can still reach setWaiting() through OnGenerator; listeners must not get signals
        // from an object that is being destroyed.
        const QSignalBlocker quiet(this);
        FSequence.end();
    }
}

// With 0, neither start() nor instrumentSample() starts the watch, so silence from the instrument
// no longer ends a run.
void TCalibrationRun::setSampleTimeout(int milliseconds) {
    FSampleWatch.setInterval(milliseconds);
}
void TCalibrationRun::setMeterTimeout(int milliseconds) {
    FMeterWatch.setInterval(milliseconds);
}
// With 0 the window is never opened, and a failing step is retried until the sequence itself gives
// up or the link is lost.
void TCalibrationRun::setStepRetryWindow(int milliseconds) {
    FStepRetryWatch.setInterval(milliseconds);
}

QString TCalibrationRun::waitingFor() const {
    return FWaiting;
}

qint64 TCalibrationRun::pointElapsedMs() const {
    return running() && FPointClock.isValid() ? FPointClock.elapsed() : 0;
}

QString TCalibrationRun::unmetLimits() const {
    return QString::fromStdString(
        unmetLimitsText(FSequence.instrument(), FSequence.meter(), FSequence.state()));
}

// Called for nearly every sample and reading, so the signal goes out only when the text really
// changes.
void TCalibrationRun::setWaiting(const QString& text) {
    if (text == FWaiting)
        return;
    FWaiting = text;
    emit waitingChanged(text);
}

// Returns an empty string once the run is under way, otherwise the reason it did not start. The
// record is built in a local and copied to FRecord only after the sequence has started, so a
// refused start leaves the previous run's record in place for retryCertificate().
QString TCalibrationRun::start(const TCalibrationSetup& setup) {
    if (running())
        return QStringLiteral("A calibration is running.");
    if (!FStation.link().Connected())
        return QStringLiteral("The instrument is not connected.");
    TCalibrationRecord record;
    record.Operator = setup.Operator;
    record.Printer = setup.Printer;
    record.NewFromFactory = setup.NewFromFactory;
    record.Meter = setup.Meter;
    record.Started = QDateTime::currentDateTime();
    try {
        record.Instrument = FStation.link().GetFactorySettings();
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    // Leftovers of the previous run go before the sequence starts. A stale FLastRecorded, for
    // instance, would suppress the announcement if its point came up first again.
    FCertificatePending = false;
    FLastRecorded.reset();
    FStepRetryWatch.stop();
    FStepRetryExpired = false;
    FStepError.clear();
    const std::string why = FSequence.start();
    if (!why.empty()) {
        // The sequence may have set a generator text before it gave up.
        setWaiting({});
        return QString::fromStdString(why);
    }
    FGeneratorWait.clear();
    record.FactorsAsFound = FSequence.factorsAsFound();
    FRecord = record;
    // Opens finish() for this run; until here it returns at once.
    FFinished = false;
    qCDebug(lcCalibration) << "calibration started";
    if (FSampleWatch.interval() > 0)
        FSampleWatch.start();
    if (FMeterWatch.interval() > 0)
        FMeterWatch.start();
    emit stepChanged();
    setWaiting(QString::fromStdString(FSequence.waitingFor()));
    return {};
}

// Does nothing outside a run, so a late time-out or a second report of a lost link is harmless.
void TCalibrationRun::abort(const QString& why) {
    if (!running())
        return;
    finish(TRunEnd::Aborted, why);
}

void TCalibrationRun::linkLost() {
    abort(
        QStringLiteral("The connection to the instrument was lost; the calibration was aborted."));
}

void TCalibrationRun::finish(TRunEnd end, const QString& message) {
    if (FFinished)
        return;
    // Set before end() and the signals, so that another ending arriving from within them is
    // dropped rather than reported twice.
    FFinished = true;
    FSampleWatch.stop();
    FMeterWatch.stop();
    FStepRetryWatch.stop();
    FStepRetryExpired = false;
    QString text = message;
    // Called after a success too. Whatever text it returns joins the message, so the operator sees
    // it with any result.
    const std::string notSafe = FSequence.end();
    if (!notSafe.empty())
        text += QStringLiteral("\n") + QString::fromStdString(notSafe);
    if (end != TRunEnd::Succeeded)
        text +=
            QStringLiteral("\n") +
            QString::fromLatin1(FSequence.factorsStored() ? FactorsStoredText : NothingStoredText);
    // As left: what the instrument holds now; with nothing stored, what it had.
    FRecord.FactorsAsLeft =
        FSequence.factorsStored() ? FSequence.adjustmentFactors() : FRecord.FactorsAsFound;
    FRecord.Finished = QDateTime::currentDateTime();
    FGeneratorWait.clear();
    setWaiting({});
    qCDebug(lcCalibration).noquote() << "calibration ended:" << text;
    // The display is refreshed first; finished() is the last signal of a run.
    emit stepChanged();
    emit finished(end, text);
}

void TCalibrationRun::stepRetryExpired() {
    if (!running())
        return;
    // A try may be under way (waiting for a device): its outcome decides.
    if (FSequence.inStep()) {
        // afterStep() reads this flag: if the try moves the sequence on, the flag is cleared, and
        // if it fails, the run ends there.
        FStepRetryExpired = true;
        return;
    }
    finish(TRunEnd::Failed,
           QStringLiteral("%1 still failed after %2 s: %3\nThe calibration was ended.")
               .arg(QString::fromStdString(stepText(FSequence.cycle(), FSequence.state())),
                    seconds(FStepRetryWatch.interval()), FStepError));
}

// Returns whether the block was a sample and has been used. The length is tested before the first
// byte is read; bytes beyond the sample are ignored.
bool TCalibrationRun::handleDatablock(const uint8_t* block, int count) {
    if (count < 1 || block[0] != ANALOGSAMPLECODE)
        return false;
    if (count < 1 + static_cast<int>(TAnalogInputSample::Size))
        return false;
    instrumentSample(
        TAnalogInputSample::decode(std::span<const uint8_t>(block + 1, TAnalogInputSample::Size)));
    return true;
}

// Samples are evaluated and shown outside a run as well; only the watch, the log and the waiting
// text depend on one. No step is taken here.
void TCalibrationRun::instrumentSample(const TAnalogInputSample& sample) {
    if (running() && FSampleWatch.interval() > 0)
        FSampleWatch.start();
    const PyraloSampleView view = FSequence.newSample(sample);
    if (running() && lcCalibration().isDebugEnabled()) {
        const PyraloReadings& in = FSequence.instrument();
        qCDebug(lcCalibration).noquote()
            << QStringLiteral("sample %1 at this gain: change spread %2 uV, limit %3 uV, %4")
                   .arg(in.NrOfPyraloSamplesCollected)
                   .arg(view.Changes.Delta, 0, 'f', 3)
                   .arg(StabilityCriteriumVolts[FSequence.state()], 0, 'f', 1)
                   .arg(in.ValuesChangeStable ? QLatin1String("stable")
                                              : QLatin1String("not stable"));
    }
    emit sampleTaken(view);
    if (running() && FGeneratorWait.isEmpty())
        setWaiting(QString::fromStdString(FSequence.waitingFor()));
}

void TCalibrationRun::meterReading(double millivolts) {
    if (running() && FMeterWatch.interval() > 0)
        FMeterWatch.start();
    // The step may move the sequence on, so its position is saved first; afterStep() must report
    // the step that ran, not the one that follows.
    const TCalibrationState before = FSequence.state();
    const TCalibrationCycle cycleBefore = FSequence.cycle();
    // Decided before the step, so that a step which ends the run still gets its second log line.
    const bool logged = running() && lcCalibration().isDebugEnabled();
    if (logged)
        qCDebug(lcCalibration).noquote()
            << QStringLiteral("meter reading: instrument %1 samples, %2")
                   .arg(FSequence.instrument().NrOfPyraloSamplesCollected)
                   .arg(FSequence.instrument().ValuesChangeStable ? QLatin1String("stable")
                                                                  : QLatin1String("not stable"));
    QElapsedTimer stepClock;
    stepClock.start();
    const StepOutcome outcome = FSequence.newMeterReading(millivolts);
    if (logged)
        qCDebug(lcCalibration).noquote()
            << QStringLiteral("meter window %1%2")
                   .arg(FSequence.meter().MeasuredValuesStable ? QLatin1String("stable")
                                                               : QLatin1String("not stable"))
                   .arg(outcome.ran ? QStringLiteral("; step %1 in %2 ms")
                                          .arg(outcome.moved ? QLatin1String("done")
                                                             : QLatin1String("not done"))
                                          .arg(stepClock.elapsed())
                                    : QString());
    emit meterTaken(millivolts, FSequence.meter().MeasuredValuesStable);
    if (outcome.ran)
        afterStep(outcome, before, cycleBefore);
    else if (running())
        setWaiting(QString::fromStdString(FSequence.waitingFor()));
}

// The order of the checks matters: a recorded point is announced even if its step then failed,
// final failures come before retryable ones, and only a step that moved reaches the bottom.
void TCalibrationRun::afterStep(const StepOutcome& outcome, TCalibrationState before,
                                TCalibrationCycle cycleBefore) {
    FGeneratorWait.clear();
    if (before == csIdle) {
        // The idle row after an end or an abort: the generator off, nothing else.
        setWaiting({});
        if (!outcome.error.empty())
            emit stepFailed(QString::fromStdString(outcome.error));
        return;
    }
    const CalRow row = stepRow(cycleBefore, before);
    const std::pair<TCalibrationCycle, TCalibrationState> key{cycleBefore, before};
    // A step that recorded its point but failed in a later action comes through here again on each
    // retry, with the same key.
    if (row.record && FLastRecorded != key) {
        // The sequence records a point once; so is it announced.
        FLastRecorded = key;
        const TPGA gain = gainOf(before);
        const TCalibrationLine& line = FSequence.points(cycleBefore)[gain];
        const bool zero = isZeroState(before);
        const TCalibrationPoint& point = zero ? line.ZeroScale : line.FullScale;
        (cycleBefore == ccBefore ? FRecord.AsFound : FRecord.AsLeft)[gain] = line;
        qCDebug(lcCalibration).noquote()
            << "point recorded:" << (cycleBefore == ccBefore ? "as found" : "as left")
            << QString::fromStdString(gainName(gain)) << (zero ? "zero" : "full scale");
        emit pointRecorded(cycleBefore, gain, zero, point);
    }
    const QString step = QString::fromStdString(stepText(cycleBefore, before));
    if (outcome.aborted && outcome.tries >= MaxStepTries) {
        finish(TRunEnd::Failed, QStringLiteral("%1 failed %2 times: %3\nThe calibration was ended.")
                                    .arg(step)
                                    .arg(outcome.tries)
                                    .arg(QString::fromStdString(outcome.error)));
        return;
    }
    // The sequence gave up before using all its tries, so the message carries the error without a
    // count.
    if (outcome.aborted) {
        finish(TRunEnd::Failed, QString::fromStdString(outcome.error));
        return;
    }
    if (!outcome.error.empty()) {
        const QString message = QString::fromStdString(outcome.error);
        if (!running()) {
            // The end row failed after the run was over (factors stored).
            finish(TRunEnd::Failed, message);
            return;
        }
        // Without the link further tries are pointless, so the run ends without waiting for the
        // retry window.
        if (!FStation.link().Connected()) {
            linkLost();
            return;
        }
        FStepError = message;
        if (FStepRetryExpired) {
            finish(TRunEnd::Failed,
                   QStringLiteral("%1 still failed after %2 s: %3\nThe calibration was ended.")
                       .arg(step, seconds(FStepRetryWatch.interval()), message));
            return;
        }
        // The window counts from the first failure and later ones do not extend it. With 30000 ms,
        // failures at 0, 10 and 20 s leave it expiring at 30 s.
        if (!FStepRetryWatch.isActive() && FStepRetryWatch.interval() > 0)
            FStepRetryWatch.start();
        emit stepFailed(message);
        setWaiting(QString::fromStdString(FSequence.waitingFor()));
        return;
    }
    if (!outcome.moved)
        return;
    // A step that got through closes the window, so the next one to fail gets a full one.
    FStepRetryWatch.stop();
    FStepRetryExpired = false;
    if (rowHas(row, CalAction::StoreFactors)) {
        FRecord.FactorsAsLeft = FSequence.adjustmentFactors();
        emit factorsStored(FRecord.FactorsAsLeft);
    }
    if (running()) {
        emit stepChanged();
        setWaiting(QString::fromStdString(FSequence.waitingFor()));
        return;
    }
    // The last step is done. The complete sets replace the lines copied gain by gain above.
    FRecord.FactorsAsLeft = FSequence.adjustmentFactors();
    FRecord.AsFound = FSequence.points(ccBefore);
    FRecord.AsLeft = FSequence.points(ccAfter);
    FSampleWatch.stop();
    FMeterWatch.stop();
    FStepRetryWatch.stop();
    // finish() sets this again, but the certificate is made from the record before that.
    FRecord.Finished = QDateTime::currentDateTime();
    if (FCertificatePending) {
        FCertificatePending = false;
        makeCertificate();
    }
    // Comes after the certificate, so listeners learn of its making or failure before finished().
    finish(TRunEnd::Succeeded, QStringLiteral("The calibration is complete."));
}

// Without a maker nothing happens and nothing is signalled. An exception becomes a signal, so the
// caller still goes on to report the calibration as succeeded.
void TCalibrationRun::makeCertificate() {
    if (!FCertificate)
        return;
    try {
        emit certificateMade(FCertificate->make(FRecord));
    } catch (const std::exception& e) {
        emit certificateFailed(QString::fromStdString(e.what()));
    }
}

// Works from the record as the last run left it. Unlike makeCertificate() it lets errors reach the
// caller, and certificateMade() is then not emitted.
TCertificateFiles TCalibrationRun::retryCertificate() {
    if (!FCertificate)
        throw std::runtime_error("No certificate maker is set up.");
    if (running())
        throw std::runtime_error("The calibration is still running.");
    TCertificateFiles files = FCertificate->make(FRecord);
    emit certificateMade(files);
    return files;
}

} // namespace pyralo

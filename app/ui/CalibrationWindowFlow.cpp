/*
 * Stands between a TCalibrationRun, which it owns, and the calibration page, which it only refers
 * to. Samples, meter readings and link losses are passed into the run; the run answers with
 * signals, and ConnectRun turns these into texts, charts and result rows. Button clicks start or
 * abort the run, or move adjustment factors between the instrument, the grid and
 * FAdjustmentFactors. Whenever something changes that decides what may be done, the SetAllowances
 * hook is called. Dialogs can let the run go on while they are open, so its state is asked again
 * after a question.
 */
#include "CalibrationWindowFlow.h"

#include "AgilentHandler.h"
#include "CalibrationFactors.h"
#include "CalibrationFacts.h"
#include "CalibrationPage.h"
#include "CalibrationPageTexts.h"
#include "dmComms.h"
#include "frmCalibrationResults.h"
#include "StabilityWait.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pyralo {

namespace {
const QString ProblemStyle = QStringLiteral("color: #b00020;");
}

// The run is connected before the page's buttons are, so no click can start it without its signals
// being shown. SetAllowances is called without a test, so the hook has to be set.
TCalibrationWindowFlow::TCalibrationWindowFlow(TCommsData& link, TVGData& generator,
                                               TAgilentHandler& meter,
                                               TCalibrationPagePanels& page, IUserDialogs& dialogs,
                                               TCalibrationWindowHooks hooks)
    : FLink(link), FMeter(meter), FPage(page), FDialogs(dialogs), FHooks(std::move(hooks)) {
    FRun = std::make_unique<TCalibrationRun>(link, generator);
    RecordCalibrationEvents(*FRun);
    ConnectRun();

    connect(FPage.btnNewCalibration, &QAbstractButton::clicked, this,
            [this] { btnNewCalibrationClick(); });
    connect(FPage.btnAbortCalibration, &QAbstractButton::clicked, this,
            [this] { btnAbortCalibrationClick(); });
    connect(FPage.Button1, &QAbstractButton::clicked, this, [this] { Button1Click(); });
    connect(FPage.Button2, &QAbstractButton::clicked, this, [this] { Button2Click(); });
    connect(FPage.Button3, &QAbstractButton::clicked, this, [this] { Button3Click(); });
    connect(FPage.btnRetryCertificate, &QAbstractButton::clicked, this,
            [this] { RetryCertificateClick(); });
    // Both only change whether a calibration may start.
    connect(FPage.leOperatorName, &QLineEdit::textChanged, this,
            [this] { FHooks.SetAllowances(); });
    connect(FPage.cmbPrinters, &QComboBox::currentIndexChanged, this,
            [this] { FHooks.SetAllowances(); });
    RefreshPrinters();
}

TCalibrationWindowFlow::~TCalibrationWindowFlow() {
    // The run's signals reach this object and the page: none may arrive while
    // they go.
    FRun->disconnect(this);
}

void TCalibrationWindowFlow::ConnectRun() {
    TCalibrationRun& run = *FRun;
    connect(&run, &TCalibrationRun::stepChanged, this, [this] {
        FPage.stCalibrationStatus->setText(
            QString::fromStdString(stepText(FRun->cycle(), FRun->state())));
        FHooks.SetAllowances();
    });
    // A new waiting text means the step has moved on, so the problem text and the red style left
    // by stepFailed are taken back here.
    connect(&run, &TCalibrationRun::waitingChanged, this, [this](const QString& text) {
        FStepProblem.clear();
        FPage.lblWaitingFor->setStyleSheet(QString());
        FPage.lblWaitingFor->setText(text);
    });
    // The three stability flags come from the run's sequence and not from the sample, so the page
    // shows the same judgement the calibration works with.
    connect(&run, &TCalibrationRun::sampleTaken, this, [this](const PyraloSampleView& view) {
        const PyraloReadings& r = FRun->sequence().instrument();
        FPage.ShowSample(view, r.PyraloValuesStable, r.PyraloCountsStable, r.ValuesChangeStable);
    });
    // The time at the point is refreshed by meter readings, not by a timer. Readings also arrive
    // between runs, when there is no point to time; hence the test.
    connect(&run, &TCalibrationRun::meterTaken, this, [this] {
        FPage.ShowMeterStability(meterStability(FRun->sequence().meter()));
        if (FRun->running())
            ShowWait();
    });
    // The signal says whether the point is a zero point, while ShowPoint takes the opposite, so
    // the flag is inverted.
    connect(&run, &TCalibrationRun::pointRecorded, this,
            [this](TCalibrationCycle cycle, TPGA gain, bool zero, const TCalibrationPoint& point) {
                FPage.Results->ShowPoint(cycle, !zero, gain, point);
            });
    connect(&run, &TCalibrationRun::factorsStored, this,
            [this](const TCalibrationSettings& factors) { ShowFactors(factors); });
    connect(&run, &TCalibrationRun::clearChart, this, [this] { FPage.ClearChart(); });
    // A failed step is retried by the run at the next stable reading; the
    // operator sees why it does not move on, without a box at every retry.
    connect(&run, &TCalibrationRun::stepFailed, this, [this](const QString& message) {
        FStepProblem = message;
        FPage.lblWaitingFor->setStyleSheet(ProblemStyle);
        FPage.lblWaitingFor->setText(
            QStringLiteral("The step failed and is tried again at the next stable reading: ") +
            message);
    });
    connect(&run, &TCalibrationRun::certificateMade, this,
            [this](const TCertificateFiles& files) { ShowCertificate(files); });
    connect(&run, &TCalibrationRun::certificateFailed, this,
            [this](const QString& message) { ShowCertificateFailure(message); });
    connect(&run, &TCalibrationRun::finished, this,
            [this](TRunEnd end, const QString& message) { Finished(end, message); });
}

TCalibrationResultsForm& TCalibrationWindowFlow::ResultsForm() { return *FPage.Results; }

bool TCalibrationWindowFlow::Running() const {
    return FRun->running();
}

void TCalibrationWindowFlow::SetCertificateMaker(ICalibrationCertificate* maker) {
    FRun->setCertificateMaker(maker);
}

void TCalibrationWindowFlow::NewPyraloData(const TAnalogInputSample& sample) {
    FRun->instrumentSample(sample);
}

void TCalibrationWindowFlow::NewAgilentData(double millivolts) {
    FRun->meterReading(millivolts);
}

// Only a loss matters to a run. A link that comes back does not restart one.
void TCalibrationWindowFlow::LinkStateChanged(bool connected) {
    if (!connected && FRun->running())
        FRun->linkLost();
}

// Returns false only when the operator declines, and the window then stays open. With no run
// active it agrees without asking.
bool TCalibrationWindowFlow::WindowClosing() {
    if (!FRun->running())
        return true;
    if (FDialogs.Question(CalibrationRunningQuestion) != TAnswer::Yes)
        return false;
    // The question waited; the run may have ended meanwhile.
    if (FRun->running())
        FRun->abort(WindowClosedAbortText);
    return true;
}

// The unmet limits are named once the time reaches FUnmetLimitsAfterMs, that value included;
// before that the text is empty, as a short wait is normal.
void TCalibrationWindowFlow::ShowWait() {
    const qint64 elapsed = FRun->pointElapsedMs();
    const QString unmet = elapsed >= FUnmetLimitsAfterMs ? FRun->unmetLimits() : QString();
    FPage.ShowPointWait(
        QStringLiteral("%1 at this point").arg(QString::fromStdString(pointElapsedText(elapsed))),
        unmet);
}

// Moves the keyboard focus to the button that is useful next, but leaves it alone when it is in a
// widget outside the page. With no focus at all it still sets one. A disabled button cannot take
// the focus, so the operator's name gets it instead.
void TCalibrationWindowFlow::FocusSequenceButton(QWidget* button) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && !FPage.isAncestorOf(focus))
        return;
    if (button->isEnabled())
        button->setFocus(Qt::OtherFocusReason);
    else
        FPage.leOperatorName->setFocus(Qt::OtherFocusReason);
}

// When the hook throws, the list stays empty and is still passed on, so no printers from an
// earlier call remain on offer.
void TCalibrationWindowFlow::RefreshPrinters() {
    if (!FHooks.Printers)
        return;
    QStringList printers;
    // No printing system is not an error at start: most users never calibrate.
    try {
        printers = FHooks.Printers();
    } catch (const std::exception& e) {
        FPage.lblCertificate->setStyleSheet(ProblemStyle);
        FPage.lblCertificate->setText(QString::fromUtf8(e.what()));
    }
    FPage.SetPrinters(printers);
}

// The results, certificate line and chart of the last run are cleared before start is called, so
// nothing that the run signals during start is wiped afterwards. This also means that a refused
// start leaves them cleared.
void TCalibrationWindowFlow::btnNewCalibrationClick() {
    if (FRun->running())
        return;
    TCalibrationSetup setup;
    setup.Operator = FPage.leOperatorName->text().trimmed();
    setup.Printer = FPage.cmbPrinters->currentText();
    setup.NewFromFactory = FPage.NewFromFactoryCheckBox->isChecked();
    setup.Meter = FMeter.Meter();
    // The step and the readings in view; the results fill their tab meanwhile.
    FPage.Results->ClearGrids();
    FPage.ShowResults(false);
    FPage.lblCertificate->clear();
    FPage.lblCertificate->setStyleSheet(QString());
    FPage.btnRetryCertificate->setVisible(false);
    FPage.ClearChart();
    // An empty text means the run has started; any other text is the reason for the refusal, with
    // "\r" between its lines.
    const QString why = FRun->start(setup);
    if (!why.isEmpty()) {
        FPage.stCalibrationStatus->setText(QString::fromLatin1(IdleStepText));
        FDialogs.Information(QString(why).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    } else {
        ShowFactors(FRun->sequence().factorsAsFound());
    }
    // FocusSequenceButton looks at whether the abort button is enabled, so the allowances have to
    // be worked out first.
    FHooks.SetAllowances();
    if (FRun->running()) {
        ShowWait();
        FocusSequenceButton(FPage.btnAbortCalibration);
    }
}

void TCalibrationWindowFlow::btnAbortCalibrationClick() {
    if (!FRun->running())
        return;
    if (FDialogs.Question(AbortCalibrationQuestion) != TAnswer::Yes)
        return;
    // The question waited; the run may have ended meanwhile.
    if (FRun->running())
        FRun->abort();
    FHooks.SetAllowances();
}

// Keeps the whole settings record and not just the factors in the grid, because Button2Click sends
// the whole record back.
void TCalibrationWindowFlow::ShowFactors(const TCalibrationSettings& factors) {
    FAdjustmentFactors = factors;
    FPage.MakeCalFactorsGrid(factors.Calibrations);
}

void TCalibrationWindowFlow::Button1Click() {
    // If reading from the instrument throws, ShowFactors is not reached, and the grid and
    // FAdjustmentFactors keep their earlier factors together.
    RunReportingErrors(FDialogs, [this] { ShowFactors(FLink.GetCalibrationSettings()); });
}

// Replaces only the Calibrations part; the rest of the record stays as last loaded.
void TCalibrationWindowFlow::Button3Click() {
    // Shown only; "store corrections" sends them.
    FAdjustmentFactors.Calibrations = defaultCalFactors();
    FPage.MakeCalFactorsGrid(FAdjustmentFactors.Calibrations);
}

void TCalibrationWindowFlow::Button2Click() {
    // Never a span of 0: the instrument would divide by it. Factors that were
    // never loaded are all 0 and so never sent either.
    const std::string refused = unsendableFactors(FAdjustmentFactors.Calibrations);
    // The returned text is the reason for refusing, and an empty one means the factors may be
    // sent.
    if (!refused.empty()) {
        FDialogs.ErrorReport(QStringLiteral("The corrections were not stored. ") +
                             QString::fromStdString(refused));
        return;
    }
    RunReportingErrors(FDialogs, [this] { FLink.SetCalibrationSettings(FAdjustmentFactors); });
}

// Success and failure end in the same two methods that serve the run's own signals, so a retry
// that fails offers the button again.
void TCalibrationWindowFlow::RetryCertificateClick() {
    try {
        ShowCertificate(FRun->retryCertificate());
    } catch (const std::exception& e) {
        ShowCertificateFailure(QString::fromUtf8(e.what()));
    }
}

// Parts without a text are left out. Workbook "a.xlsx", Pdf "a.pdf" and PrintJob "12" give
// "Certificate: a.xlsx, a.pdf; printed (job 12)".
void TCalibrationWindowFlow::ShowCertificate(const TCertificateFiles& files) {
    QString text = QStringLiteral("Certificate: ") + files.Workbook;
    if (!files.Pdf.isEmpty())
        text += QStringLiteral(", ") + files.Pdf;
    if (!files.Dcc.isEmpty())
        text += QStringLiteral(", ") + files.Dcc;
    if (!files.PrintJob.isEmpty())
        text += QStringLiteral("; printed (job ") + files.PrintJob + QLatin1Char(')');
    if (!files.Notice.isEmpty())
        text += QStringLiteral(". ") + files.Notice;
    FPage.lblCertificate->setStyleSheet(QString());
    FPage.lblCertificate->setText(text);
    FPage.btnRetryCertificate->setVisible(false);
}

void TCalibrationWindowFlow::ShowCertificateFailure(const QString& message) {
    FPage.lblCertificate->setStyleSheet(ProblemStyle);
    FPage.lblCertificate->setText(QStringLiteral("No certificate: ") + message);
    // The results stay in memory: the operator mends the cause and tries again.
    FPage.btnRetryCertificate->setVisible(true);
    // The box comes last, so the line and the retry button are already in place behind it.
    FDialogs.ErrorReport(
        QStringLiteral("The certificate could not be made: ") + message +
        QStringLiteral("\nThe factors are stored; \"Make certificate again\" retries from the "
                       "results in memory."));
}

// Puts the page back to idle for every kind of end. The allowances are worked out before the focus
// moves, since the start button has to be enabled to take it. Only a successful run brings the
// results to the front; otherwise the message also comes up in a box, after the page is up to
// date.
void TCalibrationWindowFlow::Finished(TRunEnd end, const QString& message) {
    FPage.stCalibrationStatus->setText(QString::fromLatin1(IdleStepText));
    FPage.lblWaitingFor->setStyleSheet(end == TRunEnd::Succeeded ? QString() : ProblemStyle);
    FPage.lblWaitingFor->setText(message);
    // No instrument samples come after the end: nothing may look live.
    FPage.ClearReadings();
    FHooks.SetAllowances();
    FocusSequenceButton(FPage.btnNewCalibration);
    if (end == TRunEnd::Succeeded)
        FPage.ShowResults(true);
    if (end != TRunEnd::Succeeded)
        FDialogs.Warning(message);
}

} // namespace pyralo

// The calibration as the CALIBRATION page drives it: the page's buttons start,
// abort and correct; the run (shared with the command line) does the work and
// reports back, and this class puts what it reports on the page and in its
// results pane. Nothing here decides a step.
#pragma once

#include "CalibrationRun.h"
#include "StabilityWait.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace pyralo {

class IUserDialogs;
class TAgilentHandler;
class TCalibrationPagePanels;
class TCalibrationResultsForm;
class TCommsData;
class TVGData;

// Asked before a running calibration is aborted, by its button or by closing.
inline const QString AbortCalibrationQuestion = QStringLiteral(
    "Abort the calibration? The generator's output is switched off and the instrument leaves "
    "calibration mode.");
inline const QString CalibrationRunningQuestion = QStringLiteral(
    "A calibration is running. Abort it (the generator's output off, the instrument out of "
    "calibration mode) and close the program?");
inline const QString WindowClosedAbortText =
    QStringLiteral("The window was closed; the calibration was aborted.");

struct TCalibrationWindowHooks {
    std::function<void()> SetAllowances;
    // Whether an instrument transaction is outstanding.
    std::function<bool()> Busy;
    // The installed printers, for the printer list.
    std::function<QStringList()> Printers;
};

class TCalibrationWindowFlow : public QObject {
    Q_OBJECT
public:
    TCalibrationWindowFlow(TCommsData& link, TVGData& generator, TAgilentHandler& meter,
                           TCalibrationPagePanels& page, IUserDialogs& dialogs,
                           TCalibrationWindowHooks hooks);
    ~TCalibrationWindowFlow() override;

    TCalibrationRun& Run() { return *FRun; }
    TCalibrationResultsForm& ResultsForm();
    bool Running() const;
    // The certificate maker the run calls at the end (none: no certificate).
    void SetCertificateMaker(ICalibrationCertificate* maker);

    // Inputs routed by the main window.
    void NewPyraloData(const TAnalogInputSample& sample);
    void NewAgilentData(double millivolts);
    // The link's state after every change: a calibration cannot outlive it.
    void LinkStateChanged(bool connected);
    // The window is closing: a running calibration is ended first, once the
    // operator agreed. False: the operator keeps it running (and the window).
    bool WindowClosing();
    void RefreshPrinters();

    // The buttons.
    void btnNewCalibrationClick();
    void btnAbortCalibrationClick();
    void Button1Click(); // load corrections
    void Button2Click(); // store corrections
    void Button3Click(); // default corrections
    void RetryCertificateClick();

    // How long a point waits before the page names the limit that holds it
    // (UnmetLimitsAfterMs); for tests.
    void SetUnmetLimitsAfter(int milliseconds) { FUnmetLimitsAfterMs = milliseconds; }

    // What the factor grid shows and "store corrections" sends.
    const TCalibrationSettings& AdjustmentFactors() const { return FAdjustmentFactors; }

private:
    void ConnectRun();
    void ShowFactors(const TCalibrationSettings& factors);
    void ShowCertificate(const TCertificateFiles& files);
    void ShowCertificateFailure(const QString& message);
    void Finished(TRunEnd end, const QString& message);
    void ShowWait();
    // Focus left in the page goes to the sequence's own button, not to the
    // next field in the tab order (the factory settings below).
    void FocusSequenceButton(QWidget* button);

    TCommsData& FLink;
    TAgilentHandler& FMeter;
    TCalibrationPagePanels& FPage;
    IUserDialogs& FDialogs;
    TCalibrationWindowHooks FHooks;
    std::unique_ptr<TCalibrationRun> FRun;
    TCalibrationSettings FAdjustmentFactors{};
    QString FStepProblem;
    int FUnmetLimitsAfterMs = UnmetLimitsAfterMs;
};

} // namespace pyralo

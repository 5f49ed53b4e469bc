// The calibration as the CALIBRATION page drives it: the page's buttons start,
// abort and correct; the run (shared with the command line) does the work and
// reports back, and this class puts what it reports on the page and in its
// results pane. Nothing here decides a step.
#pragma once

#include "CalibrationRun.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace pyralo {

class IUserDialogs;
class TAgilentHandler;
class TCalibrationPagePanels;
class TCalibrationResultsForm;
class TCommsData;
class TVGData;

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
    // The window is closing: a running calibration is ended first.
    void WindowClosing();
    void RefreshPrinters();

    // The buttons.
    void btnNewCalibrationClick();
    void btnAbortCalibrationClick();
    void Button1Click(); // load corrections
    void Button2Click(); // store corrections
    void Button3Click(); // default corrections
    void RetryCertificateClick();

    // What the factor grid shows and "store corrections" sends.
    const TCalibrationSettings& AdjustmentFactors() const { return FAdjustmentFactors; }

private:
    void ConnectRun();
    void ShowFactors(const TCalibrationSettings& factors);
    void ShowCertificate(const TCertificateFiles& files);
    void ShowCertificateFailure(const QString& message);
    void Finished(TRunEnd end, const QString& message);

    TCommsData& FLink;
    TAgilentHandler& FMeter;
    TCalibrationPagePanels& FPage;
    IUserDialogs& FDialogs;
    TCalibrationWindowHooks FHooks;
    std::unique_ptr<TCalibrationRun> FRun;
    TCalibrationSettings FAdjustmentFactors{};
    QString FStepProblem;
};

} // namespace pyralo

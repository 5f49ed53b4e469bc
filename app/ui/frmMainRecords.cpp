// The main window's side of the station records: the HISTORY window, made
// when first asked for so the program starts without reading the records, and
// the status bar's notice when a connected instrument is due for calibration.
#include "frmMain.h"

#include "CalibrationDue.h"
#include "dmComms.h"
#include "HistoryWindow.h"
#include "LocalRecords.h"
#include "RecordsSettings.h"
#include "StationRecorder.h"
#include "WindowParts.h"

#include <QLabel>
#include <QLineEdit>

namespace pyralo {

namespace {

int calibrationInterval(const TGlobalData* globalData) {
    // The administrator's, read each time: the file may have changed since the start.
    return globalData
               ? ReadRecordsSettings(globalData->ServiceFileName(), globalData->TrustedOwner())
                     .CalibrationIntervalMonths
               : DefaultCalibrationIntervalMonths;
}

} // namespace

void TMainForm::HistoryClick() {
    if (!FHistoryWindow) {
        THistoryHooks hooks;
        hooks.ConnectedSerial = [this] {
            return FCommsData && FCommsData->Connected() ? edPyraloSerialNumber->text() : QString();
        };
        hooks.OpenDownload = [this](const QString& file) {
            RunReportingErrors(*FDialogs, [&] { Downloads().OpenDownloadFiles({file}); });
        };
        hooks.OpenCertificate = [this](const QString& file) { OpenUrl(QUrl::fromLocalFile(file)); };
        hooks.CalibrationIntervalMonths = [this] { return calibrationInterval(FGlobalData.get()); };
        hooks.GlobalData = FGlobalData.get();
        FHistoryWindow =
            Parts().CreateHistoryWindow(StationRecordsPath(), FDialogs, std::move(hooks), this);
    }
    // Already open: read again, as HISTORY is pressed to see what just happened.
    if (FHistoryWindow->isVisible())
        Parts().ReloadHistory(FHistoryWindow);
    FHistoryWindow->show();
    FHistoryWindow->raise();
    FHistoryWindow->activateWindow();
}

void TMainForm::ShowCalibrationDue(const QString& serial, const QDate& reported) {
    const QString text =
        CalibrationDueText(CalibratedOnConnect(StationRecordsPath(), serial, reported),
                           calibrationInterval(FGlobalData.get()), QDate::currentDate());
    lblCalibrationDue->setText(text);
    lblCalibrationDue->setVisible(!text.isEmpty());
}

} // namespace pyralo

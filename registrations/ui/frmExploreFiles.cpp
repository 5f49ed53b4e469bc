// The data explorer's files: the export on a worker thread behind a busy dialog,
// and the saved plot (PlotSheet).
#include "frmExplore.h"

#include "DownloadFlow.h"
#include "PlotSheet.h"
#include "TotalsPanel.h"

#include <qcustomplot.h>

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>

namespace pyralo {

namespace {

// An export cannot be stopped halfway, so Escape and the close box do nothing:
// the dialog goes when the export is done.
class TBusyDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

void TExploreForm::btnExportClick() {
    if (FExporting)
        return;
    TFileRequest request;
    request.Title = QStringLiteral("Export this registration");
    // The registrations folder in effect (where downloads are kept when none is
    // set), and a name after the instrument and the day: "PY-0012345_2026-12-16.xlsx".
    request.Folder = RawDownloadFolder(FContext.RegistrationsFolder ? FContext.RegistrationsFolder()
                                                                    : QString());
    request.FileName =
        QDir(request.Folder)
            .filePath(ExportFileSuggestion(
                FPyraloSerial, FDownloadDate.isValid() ? FDownloadDate : QDate::currentDate()));
    request.Filter =
        QStringLiteral("Excel files (*.xls);;CSV files (*.csv);;Excel workbook (*.xlsx);;All files (*)");
    request.SelectedFilter = QStringLiteral("Excel workbook (*.xlsx)");
    // For a typed name without extension under "All files".
    request.DefaultSuffix = QStringLiteral("xls");
    // The filter may change the extension after the dialog: asked here, on the final name.
    request.ConfirmOverwrite = false;
    const std::optional<QString> fileName = Dialogs().SaveFileName(request);
    if (!fileName)
        return;
    if (QFileInfo::exists(*fileName) &&
        Dialogs().Question(QStringLiteral("%1 already exists.\nReplace it?").arg(QDir::toNativeSeparators(*fileName))) !=
            TAnswer::Yes)
        return;
    const std::optional<QString> error = ExportInBackground(*fileName);
    if (error) {
        Dialogs().ErrorReport(*error);
        return;
    }
    FUnsavedData.Saved();
    Dialogs().Information(QStringLiteral("Exported to %1.").arg(QDir::toNativeSeparators(*fileName)));
}

std::optional<QString> TExploreForm::ExportInBackground(const QString& FileName) {
    TBusyDialog busy(QStringLiteral("Exporting..."), QString(), 0, 0, this);
    busy.setWindowTitle(windowTitle());
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(0);
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    busy.show();

    FExporting = true;
    FExport = QtConcurrent::run([parser = &FParser, FileName,
                                 identity = TExportIdentity{FPyraloSerial, FPyraloCalibrated},
                                 totals = Totals->ExportedPer()]() -> std::optional<QString> {
        try {
            ExportData(*parser, FileName, identity, totals);
            return std::nullopt;
        } catch (const std::exception& e) {
            return QString::fromStdString(e.what());
        }
    });
    // Painting, timers and other windows' work go on while the file is written.
    QEventLoop loop;
    QFutureWatcher<std::optional<QString>> watcher;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(FExport);
    loop.exec();
    FExporting = false;
    busy.hide();
    return FExport.result();
}

void TExploreForm::btnSavePlotClick() {
    TFileRequest request;
    request.Title = QStringLiteral("Save plot");
    if (FContext.RegistrationsFolder)
        request.Folder = FContext.RegistrationsFolder();
    request.Filter = QStringLiteral("PNG image (*.png);;PDF document (*.pdf)");
    request.DefaultSuffix = QStringLiteral("png");
    const std::optional<QString> fileName = Dialogs().SaveFileName(request);
    if (!fileName)
        return;
    const std::optional<QString> error = SavePlotSheet(*Chart, PlotSheetNow(), *fileName, PlotLocale);
    if (error)
        Dialogs().ErrorReport(*error);
    else
        Dialogs().Information(QStringLiteral("The plot was saved in %1.").arg(QDir::toNativeSeparators(*fileName)));
}

TPlotSheet TExploreForm::PlotSheetNow() const {
    TPlotSheet sheet;
    sheet.Serial = FPyraloSerial;
    if (const TMeasurementSerie* serie = SelectedSerie())
        sheet.Start = serie->StartDateTime();
    // The series shown, in the window's legend order.
    for (size_t i = 0; i < SeriesCount; ++i)
        if (FSeries[i]->visible())
            sheet.Legend.push_back({FSeries[i]->name(), FSeries[i]->pen().color()});
    return sheet;
}

} // namespace pyralo

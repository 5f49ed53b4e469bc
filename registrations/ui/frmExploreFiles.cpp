// The data explorer's files: the export (whole download, selected registrations
// or the range in view) on a worker thread behind a busy dialog, the saved plot
// (PlotSheet), and downloads dropped on the window or taken from the recent list.
#include "frmExplore.h"

#include "DownloadFlow.h"
#include "DownloadOpening.h"
#include "PlotSheet.h"
#include "TotalsPanel.h"

#include <qcustomplot.h>

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <QToolButton>

#include <cmath>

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

std::optional<std::pair<TWallSeconds, TWallSeconds>> TExploreForm::VisibleRowRange() const {
    if (FTimeline.Empty())
        return std::nullopt;
    // Rows fall on whole seconds: the first and last whole second in view, with
    // room for the rounding of the plot keys at the edges.
    constexpr double Slack = 1e-3;
    const QCPRange view = Chart->xAxis->range();
    const auto from = static_cast<TWallSeconds>(std::ceil(view.lower - Slack));
    const auto to = static_cast<TWallSeconds>(std::floor(view.upper + Slack));
    if (to < from)
        return std::nullopt;
    return std::make_pair(from, to);
}

TExportSelection TExploreForm::ExportSelectionFor(const TExportOptions& Options) const {
    TExportSelection selection;
    switch (Options.Scope) {
    case TExportScope::WholeDownload:
        break;
    case TExportScope::SelectedRegistrations:
        selection.Registrations = FPlotted;
        break;
    case TExportScope::VisibleRange:
        // What is in view: the plotted registrations' rows inside the time range.
        selection.Registrations = FPlotted;
        if (const auto range = VisibleRowRange()) {
            selection.From = range->first;
            selection.To = range->second;
        }
        break;
    }
    return selection;
}

void TExploreForm::btnExportClick() {
    if (FExporting)
        return;
    TExportChoices choices;
    choices.Registrations = static_cast<int>(FParser.MeasurementSeries().size());
    choices.Selected = static_cast<int>(FPlotted.size());
    if (const auto range = VisibleRowRange()) {
        choices.VisibleFrom = WallSecondsText(range->first);
        choices.VisibleTo = WallSecondsText(range->second);
    }
    choices.ClockOffset = FClockOffset;
    const std::optional<TExportOptions> options = Dialogs().ExportOptions(choices);
    if (!options)
        return;
    const TExportSelection selection = ExportSelectionFor(*options);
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
    const std::optional<QString> error =
        ExportInBackground(*fileName, ExportSettingsFor(*options), selection);
    if (error) {
        Dialogs().ErrorReport(*error);
        return;
    }
    FUnsavedData.Saved();
    Dialogs().Information(QStringLiteral("Exported to %1.").arg(QDir::toNativeSeparators(*fileName)));
}

std::optional<QString> TExploreForm::ExportInBackground(const QString& FileName,
                                                        const TExportSettings& Settings,
                                                        const TExportSelection& Selection) {
    TBusyDialog busy(QStringLiteral("Exporting..."), QString(), 0, 0, this);
    busy.setWindowTitle(windowTitle());
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(0);
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    busy.show();

    FExporting = true;
    FExport = QtConcurrent::run(
        [parser = &FParser, FileName, Selection, settings = Settings,
         identity = TExportIdentity{FPyraloSerial, FPyraloCalibrated}]() -> std::optional<QString> {
            try {
                ExportData(*parser, FileName, identity, Selection, settings);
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
    const std::array<bool, 3> shown = HidePointerItems();
    const std::optional<QString> error = SavePlotSheet(*Chart, PlotSheetNow(), *fileName, PlotLocale);
    RestorePointerItems(shown);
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

void TExploreForm::dragEnterEvent(QDragEnterEvent* event) {
    if (FContext.OpenDownloads && !DroppedDownloads(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QDialog::dragEnterEvent(event);
}

void TExploreForm::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedDownloads(event->mimeData());
    if (!FContext.OpenDownloads || files.isEmpty()) {
        QDialog::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // In an explorer of their own: this one keeps what it shows (and whether it
    // was exported).
    FContext.OpenDownloads(files);
}

void TExploreForm::FillRecentMenu() {
    QMenu* menu = btnRecent->menu();
    menu->clear();
    const auto [files, note] =
        FContext.RecentDownloads ? FContext.RecentDownloads() : std::pair<QStringList, QString>{};
    for (const QString& file : files) {
        QAction* action = menu->addAction(QDir::toNativeSeparators(file));
        connect(action, &QAction::triggered, this, [this, file] {
            if (FContext.OpenDownloads)
                FContext.OpenDownloads({file});
        });
    }
    if (files.isEmpty())
        menu->addAction(QStringLiteral("No recent downloads"))->setEnabled(false);
    if (!note.isEmpty()) {
        menu->addSeparator();
        menu->addAction(note)->setEnabled(false);
    }
}

} // namespace pyralo

#include "DownloadFlow.h"

#include "RecentDownloads.h"

#include "ConnectionException.h"
#include "DownloadOpening.h"
#include "RawDownloadFile.h"
#include "dmComms.h"
#include "RecordFacts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace pyralo {

TDownloadFlow::TDownloadFlow(TCommsData& Comms, TExploreContext Context, TDownloadHooks Hooks)
    : FComms(Comms), FContext(std::move(Context)), FHooks(std::move(Hooks)) {
    // Without given dialogs each explorer makes its own, centred on itself.
    FDialogs = FContext.Dialogs ? FContext.Dialogs : std::make_shared<TWidgetExploreDialogs>(FHooks.ExplorerParent);
}

void TDownloadFlow::DownloadClick() {
    if (FDownloading)
        return;
    FDownloading = true;
    FCancelRequested = false;
    FClosing = false;
    IExploreDialogs& dialogs = *FDialogs;
    const TExportIdentity identity = FHooks.Identity ? FHooks.Identity() : TExportIdentity{};

    // The main window's progress handler keeps drawing the bar; the cancel
    // request is added on the way through and the handler put back afterwards.
    TCommsProgressNotification previous = FComms.OnDownloadProgress;
    uint32_t maxProgress = 0;
    FComms.OnDownloadProgress = [&](TCommsData* sender, uint32_t progress, uint32_t max, bool error,
                                    const QString& status, bool& cancel) {
        maxProgress = max;
        if (previous)
            previous(sender, progress, max, error, status, cancel);
        else if (FHooks.ShowProgress)
            FHooks.ShowProgress(progress, max, error);
        if (FCancelRequested)
            cancel = true;
    };
    if (FHooks.ShowCancel)
        FHooks.ShowCancel(true);

    TRegistrations registrations;
    QStringList skipped;
    QString failure;
    bool complete = false;
    try {
        complete = FComms.DownloadRegistrations(registrations, &skipped);
    } catch (const EConnectionException& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }

    // A port that closed under the transfer (cable pulled, port lost) is said as
    // such: the time-out or write error it caused would blame the instrument.
    if (!failure.isEmpty() && !FComms.Connected())
        failure = ConnectionLostText;
    FComms.OnDownloadProgress = previous;
    if (FHooks.ShowCancel)
        FHooks.ShowCancel(false);
    // A maximum of 0 is the bar's busy animation (nothing in memory, or no size
    // yet when the first request failed): the bar ends full and still instead.
    const uint32_t barMax = std::max<uint32_t>(maxProgress, 1);
    if (FHooks.ShowProgress)
        FHooks.ShowProgress(barMax, barMax, !failure.isEmpty());

    // Kept before anything is shown, so nothing downloaded is lost however the
    // messages below end.
    QString saveError;
    FLastRawFile.clear();
    if (!registrations.empty())
        FLastRawFile = SaveRaw(registrations, identity, !complete, saveError);
    if (!FLastRawFile.isEmpty())
        RecordStationEvent(TEventKind::Download, {identity.PyraloSerial, {}, {}},
                           DownloadPayload(FLastRawFile, registrations, !complete));

    if (FClosing) {
        // The program ends: only where the data went (or that it could not be
        // kept) is worth a message now.
        if (!saveError.isEmpty())
            dialogs.Warning(saveError);
        else if (!FLastRawFile.isEmpty())
            dialogs.Information(SavedInMessage(FLastRawFile));
    } else if (!failure.isEmpty()) {
        if (registrations.empty()) {
            dialogs.ErrorReport(failure);
        } else {
            // One box for one event: why it stopped, what was kept, and the offer.
            QString question = QStringLiteral("The download stopped: %1\n%2 registrations arrived before it stopped.")
                                   .arg(failure, QString::number(registrations.size()));
            if (!FLastRawFile.isEmpty())
                question += QStringLiteral(" They were saved in %1.").arg(QDir::toNativeSeparators(FLastRawFile));
            if (!saveError.isEmpty())
                question += QStringLiteral("\n") + saveError;
            question += QStringLiteral("\nShow them in the data explorer?");
            if (dialogs.Question(question) == TAnswer::Yes) {
                TExploreForm* form = OpenExplorer(std::move(registrations), skipped, identity);
                form->MarkLastPartial();
                if (!FLastRawFile.isEmpty())
                    form->MarkSaved();
            }
        }
    } else {
        // One box: the count (or that it was cut short), then where the raw file went,
        // or first, as a warning, that it could not be kept.
        QString message = complete ? DownloadedMessage(registrations.size()) : CancelledMessage(registrations.size());
        if (!FLastRawFile.isEmpty())
            message += QStringLiteral("\n") + SavedInMessage(FLastRawFile);
        if (saveError.isEmpty())
            dialogs.Information(message);
        else
            dialogs.Warning(saveError + QStringLiteral("\n") + message);
        if (!registrations.empty()) {
            TExploreForm* form = OpenExplorer(std::move(registrations), skipped, identity);
            if (!complete)
                form->MarkLastPartial();
            // The raw file keeps it all: closing the explorer loses nothing.
            if (!FLastRawFile.isEmpty())
                form->MarkSaved();
        }
    }
    // The bar goes back to 0 on every path, never left busy.
    if (FHooks.ShowProgress)
        FHooks.ShowProgress(0, barMax, false);
    FDownloading = false;
    FClosing = false;
}

QString TDownloadFlow::SaveRaw(TRegistrations& Registrations, const TExportIdentity& Identity,
                               bool Partial, QString& Error) {
    const QString folder =
        RawDownloadFolder(FContext.RegistrationsFolder ? FContext.RegistrationsFolder() : QString());
    TRawDownload download;
    download.SerialNumber = Identity.PyraloSerial;
    download.CalibrationDate = Identity.PyraloCalibrated;
    download.DownloadTime = FHooks.Now();
    // Lent to the file for the save, not copied: a long download is never held twice.
    download.Registrations = std::move(Registrations);
    download.Partial = Partial;
    QString fileName = UniqueDownloadFilePath(folder, Identity.PyraloSerial, download.DownloadTime, Partial);
    try {
        if (!QDir().mkpath(folder))
            throw ERawDownloadFileError(QStringLiteral("Unable to create the folder %1").arg(folder));
        SaveRawDownload(fileName, download);
    } catch (const std::exception& e) {
        Error = QStringLiteral("The download could not be saved in %1: %2")
                    .arg(QDir::toNativeSeparators(fileName), QString::fromStdString(e.what()));
        fileName.clear();
    }
    Registrations = std::move(download.Registrations);
    // Offered first by "Open download..." from now on.
    if (!fileName.isEmpty())
        TRecentDownloads(FContext.GlobalData).Remember(fileName);
    return fileName;
}

TExploreForm* TDownloadFlow::OpenExplorer(TRegistrations&& Registrations, const QStringList& Skipped,
                                          const TExportIdentity& Identity) {
    return OpenExplorer(PrepareExplorerData(std::move(Registrations)), Skipped, Identity);
}

TExploreForm* TDownloadFlow::OpenExplorer(TExplorerData&& Data, const QStringList& Skipped,
                                          const TExportIdentity& Identity) {
    // One window per download; it frees itself on close.
    auto* form = new TExploreForm(FContext, FHooks.ExplorerParent);
    try {
        form->SetData(std::move(Data), Skipped);
    } catch (...) {
        form->MarkSaved();
        delete form;
        throw;
    }
    form->SetPyraloSerial(Identity.PyraloSerial);
    form->SetPyraloCalibrated(Identity.PyraloCalibrated);
    form->SetDownloadDate(FHooks.Now().date());
    form->show();
    if (FHooks.ExplorerOpened)
        FHooks.ExplorerOpened(form);
    return form;
}

void TDownloadFlow::OpenDownloadClick() {
    TFileRequest request;
    request.Title = QStringLiteral("Open download");
    request.Folder = RawDownloadFolder(FContext.RegistrationsFolder ? FContext.RegistrationsFolder() : QString());
    request.Filter = QStringLiteral("PYRALO downloads (*%1);;All files (*)").arg(RawDownloadFileExtension);
    const TRecentDownloads recent(FContext.GlobalData);
    const TRecentDownloads::TOffer offer = recent.Offer();
    request.Recent = offer.Files;
    request.RecentNote = offer.Note;
    const std::optional<QString> fileName = FDialogs->OpenFileName(request);
    if (!fileName)
        return;
    // Read and prepared on a worker thread: four years of data take a while, and
    // the windows keep painting and show how far it is meanwhile.
    std::optional<TOpenedDownload> opened;
    try {
        opened = OpenDownloadWithProgress(*fileName, FHooks.ExplorerParent);
    } catch (const std::exception& e) {
        FDialogs->ErrorReport(QStringLiteral("Unable to open %1: %2")
                                          .arg(QDir::toNativeSeparators(*fileName), QString::fromStdString(e.what())));
        return;
    }
    if (!opened)
        return; // cancelled: nothing to say
    const TRawDownload& download = opened->Download;
    TExploreForm* form = OpenExplorer(std::move(opened->Data), {},
                                      TExportIdentity{download.SerialNumber, download.CalibrationDate});
    if (download.Partial)
        form->MarkLastPartial();
    // The file already keeps these registrations.
    form->MarkSaved();
    form->SetDownloadDate(download.DownloadTime.date());
    // The dash the window manager puts before the program's name, so the title
    // bar has one kind.
    form->setWindowTitle(
        QStringLiteral("Data explorer \u2014 %1").arg(QFileInfo(*fileName).fileName()));
    recent.Remember(*fileName);
}

} // namespace pyralo

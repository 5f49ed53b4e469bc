#include "DownloadFlow.h"

#include "RecentDownloads.h"

#include "ConnectionException.h"
#include "DownloadFacts.h"
#include "DownloadOpening.h"
#include "MemoryFill.h"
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
    // Explorers open what is dropped on them, and their recent list, through
    // this flow (they live no longer than the window that owns it).
    FContext.OpenDownloads = [this](const QStringList& Files) { OpenDownloadFiles(Files); };
    FContext.RecentDownloads = [this] {
        const TRecentDownloads::TOffer offer = TRecentDownloads(FContext.GlobalData).Offer();
        return std::make_pair(offer.Files, offer.Note);
    };
}

void TDownloadFlow::DownloadClick() {
    if (FDownloading)
        return;
    FDownloading = true;
    FCancelRequested = false;
    FClosing = false;
    IExploreDialogs& dialogs = *FDialogs;
    const TExportIdentity identity = FHooks.Identity ? FHooks.Identity() : TExportIdentity{};
    // Taken now: a pulled cable clears the box before the download has ended.
    const bool eraseTicked = FHooks.EraseRequested && FHooks.EraseRequested();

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
    // The instrument's clock beside the PC's, kept with the download. A clock
    // that does not answer costs the download nothing: it is kept without.
    FLastClock.reset();
    try {
        FLastClock = FComms.ReadClockAgainstPc();
    } catch (const EConnectionException&) {
    }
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
    // Decided before anything else is said: the question is the next box the user
    // sees. Unticked during the download, it is not asked for.
    // An empty memory has nothing to erase: nothing to say either.
    const bool emptyMemory = complete && registrations.empty() && FComms.LastReadoutSize() == 0;
    const bool eraseAsked =
        !FClosing && eraseTicked && !emptyMemory &&
        (!FComms.Connected() || (FHooks.EraseRequested && FHooks.EraseRequested()));
    std::optional<TEraseResult> erase;
    if (eraseAsked)
        erase = EraseIfKept(registrations, skipped, complete, !failure.isEmpty());
    if (!FLastRawFile.isEmpty()) {
        QJsonObject payload = DownloadPayload(FLastRawFile, registrations, !complete);
        AddClockReading(payload, FLastClock);
        AddMemoryErase(payload, erase ? erase->RecordText() : QString());
        RecordStationEvent(TEventKind::Download,
                           {identity.PyraloSerial, {}, RecordedClock(FLastClock)}, payload);
    }
    // What the erase said goes into the download's one box.
    const QString eraseText = erase ? QStringLiteral("\n") + erase->Text : QString();
    const bool eraseWarns = erase && (erase->Outcome == TEraseOutcome::Refused ||
                                      erase->Outcome == TEraseOutcome::Failed);

    if (FClosing) {
        // The program ends: only where the data went (or that it could not be
        // kept) is worth a message now.
        if (!saveError.isEmpty())
            dialogs.Warning(saveError);
        else if (!FLastRawFile.isEmpty())
            dialogs.Information(SavedInMessage(FLastRawFile));
    } else if (!failure.isEmpty()) {
        if (registrations.empty()) {
            dialogs.ErrorReport(failure + eraseText);
        } else {
            // One box for one event: why it stopped, what was kept, and the offer.
            QString question = QStringLiteral("The download stopped: %1\n%2 registrations arrived before it stopped.")
                                   .arg(failure, QString::number(registrations.size()));
            if (!FLastRawFile.isEmpty())
                question += QStringLiteral(" They were saved in %1.").arg(QDir::toNativeSeparators(FLastRawFile));
            if (!saveError.isEmpty())
                question += QStringLiteral("\n") + saveError;
            question += eraseText;
            question += QStringLiteral("\nShow them in the data explorer?");
            if (dialogs.Question(question) == TAnswer::Yes) {
                TExploreForm* form = OpenExplorer(std::move(registrations), skipped, identity);
                form->SetClockReading(FLastClock);
                form->MarkLastPartial();
                if (!FLastRawFile.isEmpty())
                    form->MarkSaved();
            }
        }
    } else {
        // One box: the count (or that it was cut short), then where the raw file went,
        // or first, as a warning, that it could not be kept.
        QString message = complete ? DownloadedMessage(registrations.size()) : CancelledMessage(registrations.size());
        // An erase's own text says where the data is kept.
        if (!FLastRawFile.isEmpty() && !(erase && erase->Outcome == TEraseOutcome::Erased))
            message += QStringLiteral("\n") + SavedInMessage(FLastRawFile);
        message += eraseText;
        if (!saveError.isEmpty())
            dialogs.Warning(saveError + QStringLiteral("\n") + message);
        else if (eraseWarns)
            dialogs.Warning(message);
        else
            dialogs.Information(message);
        if (!registrations.empty()) {
            TExploreForm* form = OpenExplorer(std::move(registrations), skipped, identity);
            form->SetClockReading(FLastClock);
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
    // After a failure the instrument may not answer: the last figure stays.
    if (!FClosing && failure.isEmpty())
        ShowFillNow(erase ? erase->FilledAfter : std::nullopt);
    FDownloading = false;
    FClosing = false;
}

TEraseResult TDownloadFlow::EraseIfKept(const TRegistrations& Registrations,
                                        const QStringList& Skipped, bool Complete, bool Failed) {
    TKeptDownload kept;
    kept.Registrations = &Registrations;
    kept.Skipped = Skipped;
    kept.Complete = Complete;
    kept.File = FLastRawFile;
    kept.ReadoutBytes = FComms.LastReadoutSize();
    if (Failed)
        kept.Stopped = QStringLiteral("the download stopped before the end of its memory");
    else if (FCancelRequested)
        kept.Stopped = QStringLiteral("the download was cancelled");
    return EraseMemoryAfterDownload(FComms, kept, [this](const QString& question) {
        return FDialogs->Question(question) == TAnswer::Yes;
    });
}

void TDownloadFlow::ShowFillNow(const std::optional<uint32_t>& Known) {
    if (!FHooks.ShowMemoryFill || !FComms.Connected())
        return;
    std::optional<uint32_t> filled = Known;
    if (!filled) {
        try {
            filled = FComms.GetFilledBytes();
        } catch (const EConnectionException&) {
        }
    }
    FHooks.ShowMemoryFill(filled);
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
    download.Clock = FLastClock;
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
                                          const TExportIdentity& Identity,
                                          const std::vector<bool>& CutOff) {
    // One window per download; it frees itself on close.
    auto* form = new TExploreForm(FContext, FHooks.ExplorerParent);
    try {
        form->SetData(std::move(Data), Skipped, CutOff);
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
    const TRecentDownloads::TOffer offer = TRecentDownloads(FContext.GlobalData).Offer();
    request.Recent = offer.Files;
    request.RecentNote = offer.Note;
    const QStringList files = FDialogs->OpenFileNames(request);
    if (!files.isEmpty())
        OpenDownloadFiles(files);
}

void TDownloadFlow::OpenDownloadFiles(const QStringList& Files) {
    if (Files.isEmpty())
        return;
    // Read, merged and prepared on a worker thread: four years of data take a
    // while, and the windows keep painting and show how far it is meanwhile.
    std::optional<TOpenedDownloads> opened;
    try {
        opened = OpenDownloadsWithProgress(Files, FHooks.ExplorerParent);
    } catch (const EDownloadMergeError& e) {
        FDialogs->ErrorReport(QString::fromStdString(e.what()));
        return;
    } catch (const std::exception& e) {
        // The file named in the reader's message is the one that failed.
        const QString what = QString::fromStdString(e.what());
        FDialogs->ErrorReport(Files.size() == 1
                                  ? QStringLiteral("Unable to open %1: %2")
                                        .arg(QDir::toNativeSeparators(Files[0]), what)
                                  : QStringLiteral("Unable to open the downloads: %1").arg(what));
        return;
    }
    if (!opened)
        return; // cancelled: nothing to say
    const TRawDownload& download = opened->Merged.Download;
    const qsizetype twice = opened->Merged.Notes.size();
    TExploreForm* form = OpenExplorer(
        std::move(opened->Data), {},
        TExportIdentity{download.SerialNumber, download.CalibrationDate}, opened->Merged.Partial);
    if (twice > 0)
        form->SetMergeNotes(
            {twice == 1 ? QStringLiteral("1 registration was in more than one of the downloads; it "
                                         "is shown once, its longest copy.")
                        : QStringLiteral("%1 registrations were in more than one of the downloads; "
                                         "each is shown once, its longest copy.")
                              .arg(twice)});
    form->SetClockReading(download.Clock);
    // The files already keep these registrations.
    form->MarkSaved();
    form->SetDownloadDate(download.DownloadTime.date());
    // The dash the window manager puts before the program's name, so the title
    // bar has one kind.
    form->setWindowTitle(
        Files.size() == 1
            ? QStringLiteral("Data explorer \u2014 %1").arg(QFileInfo(Files[0]).fileName())
            : QStringLiteral("Data explorer \u2014 %1 downloads of %2")
                  .arg(Files.size())
                  .arg(download.SerialNumber.isEmpty() ? QStringLiteral("an unknown instrument")
                                                       : download.SerialNumber));
    TRecentDownloads(FContext.GlobalData).Remember(Files);
}

} // namespace pyralo

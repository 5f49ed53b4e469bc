// "DOWNLOAD" and "Open download...": reads the registration memory with progress
// and cancel, keeps every download as a raw file, and opens the data explorer on
// what came - also on what came before an error, once the user has been told.
#pragma once

#include "ClockReading.h"
#include "EraseAfterDownload.h"
#include "ExploreDialogs.h"
#include "RegistrationExport.h"
#include "frmExplore.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pyralo {

class TCommsData;

inline const QString OpenDownloadCaption = QStringLiteral("Open download...");
// Why a download stopped when the port closed under it (the cable was pulled).
inline const QString ConnectionLostText = QStringLiteral("The connection to the PYRALO was lost.");

// "Downloaded 3 Registrations."
QString DownloadedMessage(size_t Count);
// After Cancel: how many registrations came whole, and that the last is cut off.
QString CancelledMessage(size_t Count);
// The text beside the download bar: "42 % - 12.3 KiB of 29.0 KiB - 1.2 KiB/s - 14 s left".
// Rate and time left once a second has passed and bytes came; empty at 0 of 0.
QString DownloadProgressText(uint32_t Done, uint32_t Total, int64_t ElapsedMs);
// Said once after each download that kept a raw file.
QString SavedInMessage(const QString& FileName);

// The preferences' default registrations folder, or the user's application data
// folder when that is empty.
QString RawDownloadFolder(const QString& PreferenceFolder);

struct TDownloadHooks {
    // The download progress bar: position, maximum, error state.
    std::function<void(uint32_t Progress, uint32_t MaxProgress, bool Error)> ShowProgress;
    // The "Cancel" button beside the progress bar.
    std::function<void(bool Visible)> ShowCancel;
    // Serial number and calibration date as the main window shows them.
    std::function<TExportIdentity()> Identity;
    // Each explorer opened, already shown; tests look at it here.
    std::function<void(TExploreForm*)> ExplorerOpened;
    // Explorers are separate windows of this one and go with it.
    QWidget* ExplorerParent = nullptr;
    // The clock that names raw download files.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // "Erase the PYRALO's memory after this download" is ticked.
    std::function<bool()> EraseRequested;
    // The memory's filled byte count after a download or an erase; none when it
    // could not be read.
    std::function<void(std::optional<uint32_t> Filled)> ShowMemoryFill;
};

class TDownloadFlow {
public:
    // Context.Dialogs, when given, answers the flow's messages too.
    TDownloadFlow(TCommsData& Comms, TExploreContext Context, TDownloadHooks Hooks);

    // The "DOWNLOAD" button.
    void DownloadClick();
    // The "Cancel" button: the download ends after the item in flight.
    void CancelClick() { FCancelRequested = true; }
    // The program is closing: the download ends after the item in flight, what
    // came is kept as a raw file, and no explorer opens.
    void CancelForClose() {
        FCancelRequested = true;
        FClosing = true;
    }
    bool Downloading() const { return FDownloading; }
    // "Open download...": raw download files (one, or several of one instrument
    // merged into one timeline) into a new explorer.
    void OpenDownloadClick();
    // The same for files already chosen (dropped on a window, taken from a
    // recent list); errors are told here, nothing is thrown.
    void OpenDownloadFiles(const QStringList& Files);
    // One file already chosen (a download of the station records).
    void OpenDownloadFile(const QString& FileName) { OpenDownloadFiles({FileName}); }
    // Where the last download was kept; empty when it could not be written.
    const QString& LastRawFile() const { return FLastRawFile; }
    // The clocks read at the last download's start; none when the instrument did not answer.
    const std::optional<TClockReading>& LastClock() const { return FLastClock; }

private:
    // Registrations are lent to the file while it is written and given back.
    QString SaveRaw(TRegistrations& Registrations, const TExportIdentity& Identity, bool Partial,
                    QString& Error);
    // After the download's end, when the erase was asked for.
    TEraseResult EraseIfKept(const TRegistrations& Registrations, const QStringList& Skipped,
                             bool Complete, bool Failed);
    void ShowFillNow(const std::optional<uint32_t>& Known);
    TExploreForm* OpenExplorer(TRegistrations&& Registrations, const QStringList& Skipped,
                               const TExportIdentity& Identity);
    TExploreForm* OpenExplorer(TExplorerData&& Data, const QStringList& Skipped,
                               const TExportIdentity& Identity,
                               const std::vector<bool>& CutOff = {});

    TCommsData& FComms;
    TExploreContext FContext;
    TDownloadHooks FHooks;
    std::shared_ptr<IExploreDialogs> FDialogs;
    bool FCancelRequested = false;
    bool FClosing = false;
    bool FDownloading = false;
    QString FLastRawFile;
    std::optional<TClockReading> FLastClock;
};

} // namespace pyralo

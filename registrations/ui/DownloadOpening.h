// "Open download...": the files read, merged and prepared for the explorer on a
// worker thread, behind a progress dialog with Cancel. The event loop keeps
// running meanwhile, so every window keeps painting while four years of data load.
#pragma once

#include "DroppedDownloads.h"

#include "DownloadMerge.h"
#include "ExplorerData.h"
#include "RawDownloadFile.h"

#include <QStringList>

#include <optional>

class QWidget;

namespace pyralo {

struct TOpenedDownload {
    TRawDownload Download; // its registrations already moved into Data
    TExplorerData Data;
};

struct TOpenedDownloads {
    TMergedDownloads Merged; // its registrations already moved into Data
    TExplorerData Data;
};

// Reads the files, merges them (MergeDownloads) and prepares their data without
// a window: progress goes to Progress (which may stop the load, see LoadRawDownload).
TOpenedDownloads OpenDownloads(const QStringList& FileNames, const TLoadProgress& Progress = {});
TOpenedDownload OpenDownload(const QString& FileName, const TLoadProgress& Progress = {});

// The same on a worker thread behind a progress dialog over Parent. Nothing when
// the user cancelled; the load's error (an ERawDownloadFileError, or an
// EDownloadMergeError for two instruments) is thrown here.
std::optional<TOpenedDownloads> OpenDownloadsWithProgress(const QStringList& FileNames,
                                                          QWidget* Parent);
std::optional<TOpenedDownload> OpenDownloadWithProgress(const QString& FileName, QWidget* Parent);

} // namespace pyralo

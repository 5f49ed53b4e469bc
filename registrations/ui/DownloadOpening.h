// "Open download...": the file read and prepared for the explorer on a worker
// thread, behind a progress dialog with Cancel. The event loop keeps running
// meanwhile, so every window keeps painting while four years of data load.
#pragma once

#include "ExplorerData.h"
#include "RawDownloadFile.h"

#include <optional>

class QWidget;

namespace pyralo {

struct TOpenedDownload {
    TRawDownload Download; // its registrations already moved into Data
    TExplorerData Data;
};

// Reads FileName and prepares its data without a window: progress goes to
// Progress (which may stop the load, see LoadRawDownload).
TOpenedDownload OpenDownload(const QString& FileName, const TLoadProgress& Progress = {});

// The same on a worker thread behind a progress dialog over Parent. Nothing when
// the user cancelled; the load's error (an ERawDownloadFileError) is thrown here.
std::optional<TOpenedDownload> OpenDownloadWithProgress(const QString& FileName, QWidget* Parent);

} // namespace pyralo

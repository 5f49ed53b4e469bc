// Several downloads of one instrument as one timeline. The instrument is not
// always erased between downloads: a registration still running at the first
// download comes again, longer, in the next one. Such a registration (the same
// header, the records of one a prefix of the other's) is kept once, the longer
// one; every other registration is kept, all sorted by their start.
#pragma once

#include "RawDownloadFile.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace pyralo {

class EDownloadMergeError : public std::runtime_error {
public:
    explicit EDownloadMergeError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

struct TMergeSource {
    QString FileName; // named in messages
    TRawDownload Download;
};

struct TMergedDownloads {
    // Serial number of all; calibration date and download time of the latest
    // download; registrations by start (ties in the order given; a single
    // download keeps its own order). Partial is set when any kept registration
    // is partial.
    TRawDownload Download;
    // Per registration of Download: the download it came from was cut off at it.
    std::vector<bool> Partial;
    // What was left out as present twice, one line each.
    QStringList Notes;
};

// Takes over the sources' records (nothing is copied). Downloads of different
// instruments are refused with an EDownloadMergeError naming both serial numbers.
TMergedDownloads MergeDownloads(std::vector<TMergeSource>&& Sources);

// Reads every file (LoadRawDownload) and merges them. Progress is told the
// payload bytes read over all files together and stops the load as for one
// file; the first file that cannot be read ends it with its error.
TMergedDownloads LoadDownloads(const QStringList& FileNames, const TLoadProgress& Progress = {});

} // namespace pyralo

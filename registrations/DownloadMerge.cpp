#include "DownloadMerge.h"

#include "WallClock.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace pyralo {

namespace {

QString serialText(const QString& Serial) {
    return Serial.isEmpty() ? QStringLiteral("an unknown instrument") : Serial;
}

// Ordered by the clock's own fields: a start that is no valid date (a damaged
// header) still has a place, and no zone or locale takes part.
auto startKey(const TRegistrationHeader& Header) {
    const TClockDateTime& s = Header.Start;
    return std::make_tuple(s.Year, s.Mon, s.Day, s.Hour, s.Min, s.Sec);
}

QString startText(const TRegistrationHeader& Header) {
    TDateTime start = 0;
    const TClockDateTime& s = Header.Start;
    if (TryEncodeDateTime(s.Year, s.Mon, s.Day, s.Hour, s.Min, s.Sec, 0, start))
        return DateTimeText(start);
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(s.Year)
        .arg(s.Mon)
        .arg(s.Day)
        .arg(s.Hour)
        .arg(s.Min)
        .arg(s.Sec);
}

bool isPrefix(const std::vector<TSampleData>& Shorter, const std::vector<TSampleData>& Longer) {
    return Shorter.size() <= Longer.size() &&
           std::equal(Shorter.begin(), Shorter.end(), Longer.begin());
}

struct TKept {
    TRegistration Registration;
    bool Partial = false;
    size_t Source = 0; // for ties in start and for the notes
    size_t Order = 0;  // position over all sources, for a stable order
};

} // namespace

TMergedDownloads MergeDownloads(std::vector<TMergeSource>&& Sources) {
    TMergedDownloads merged;
    if (Sources.empty())
        return merged;
    for (size_t i = 1; i < Sources.size(); ++i)
        if (Sources[i].Download.SerialNumber != Sources[0].Download.SerialNumber)
            throw EDownloadMergeError(
                QStringLiteral("%1 is a download of %2 and %3 one of %4: downloads of different "
                               "instruments cannot be shown as one timeline. Open them one by one.")
                    .arg(QFileInfo(Sources[0].FileName).fileName(),
                         serialText(Sources[0].Download.SerialNumber),
                         QFileInfo(Sources[i].FileName).fileName(),
                         serialText(Sources[i].Download.SerialNumber)));

    // The latest download knows the latest calibration.
    size_t latest = 0;
    for (size_t i = 1; i < Sources.size(); ++i)
        if (Sources[i].Download.DownloadTime > Sources[latest].Download.DownloadTime)
            latest = i;
    merged.Download.SerialNumber = Sources[latest].Download.SerialNumber;
    merged.Download.CalibrationDate = Sources[latest].Download.CalibrationDate;
    merged.Download.DownloadTime = Sources[latest].Download.DownloadTime;
    // The instrument's clock was read at each download with its own offset: one
    // reading stands for the registrations only when they all came with it.
    if (Sources.size() == 1)
        merged.Download.Clock = Sources[0].Download.Clock;

    std::vector<TKept> kept;
    // Registrations of the same header, by their header bytes.
    std::map<std::vector<uint8_t>, std::vector<size_t>> byHeader;
    size_t order = 0;
    for (size_t s = 0; s < Sources.size(); ++s) {
        TRawDownload& download = Sources[s].Download;
        for (size_t r = 0; r < download.Registrations.size(); ++r, ++order) {
            TRegistration& registration = download.Registrations[r];
            const bool partial = download.Partial && r + 1 == download.Registrations.size();
            std::vector<size_t>& same = byHeader[registration.Header.toBytes()];
            bool merged_ = false;
            for (size_t k : same) {
                TKept& other = kept[k];
                const QString here = QFileInfo(Sources[s].FileName).fileName();
                const QString there = QFileInfo(Sources[other.Source].FileName).fileName();
                if (isPrefix(registration.Samples, other.Registration.Samples)) {
                    // Already there, as long or longer: a shorter copy says nothing new.
                    if (registration.Samples.size() == other.Registration.Samples.size())
                        other.Partial = other.Partial && partial;
                    merged.Notes << QStringLiteral(
                                        "The registration started %1 is in %2 and %3; the one "
                                        "of %3 is kept (%4 sample records).")
                                        .arg(startText(registration.Header), here, there)
                                        .arg(other.Registration.Samples.size());
                    merged_ = true;
                    break;
                }
                if (isPrefix(other.Registration.Samples, registration.Samples)) {
                    // The same registration, run on further: the longer one replaces it.
                    merged.Notes << QStringLiteral(
                                        "The registration started %1 is in %2 and %3; the one "
                                        "of %3 is kept (%4 sample records).")
                                        .arg(startText(registration.Header), there, here)
                                        .arg(registration.Samples.size());
                    other.Registration.Samples = std::move(registration.Samples);
                    other.Partial = partial;
                    other.Source = s;
                    merged_ = true;
                    break;
                }
            }
            if (merged_)
                continue;
            same.push_back(kept.size());
            kept.push_back({std::move(registration), partial, s, order});
        }
        download.Registrations.clear();
    }

    // One download keeps its own order, as a download shows and exports it.
    if (Sources.size() > 1)
        std::stable_sort(kept.begin(), kept.end(), [](const TKept& a, const TKept& b) {
            return std::make_tuple(startKey(a.Registration.Header), a.Order) <
                   std::make_tuple(startKey(b.Registration.Header), b.Order);
        });
    merged.Download.Registrations.reserve(kept.size());
    merged.Partial.reserve(kept.size());
    for (TKept& k : kept) {
        merged.Download.Registrations.push_back(std::move(k.Registration));
        merged.Partial.push_back(k.Partial);
        merged.Download.Partial = merged.Download.Partial || k.Partial;
    }
    return merged;
}

TMergedDownloads LoadDownloads(const QStringList& FileNames, const TLoadProgress& Progress) {
    // The file sizes stand for their payloads: near enough to share out the bar.
    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    for (const QString& file : FileNames) {
        const auto size = static_cast<uint64_t>(std::max<qint64>(QFileInfo(file).size(), 0));
        sizes.push_back(size);
        total += size;
    }
    std::vector<TMergeSource> sources;
    sources.reserve(static_cast<size_t>(FileNames.size()));
    uint64_t before = 0;
    for (qsizetype i = 0; i < FileNames.size(); ++i) {
        const uint64_t share = sizes[static_cast<size_t>(i)];
        TLoadProgress progress;
        if (Progress)
            progress = [&](uint64_t Done, uint64_t Total) {
                const uint64_t part = Total == 0 ? share : Done * share / Total;
                return Progress(before + part, total);
            };
        sources.push_back({FileNames[i], LoadRawDownload(FileNames[i], progress)});
        before += share;
    }
    return MergeDownloads(std::move(sources));
}

} // namespace pyralo

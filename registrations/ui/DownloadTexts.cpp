// The download's texts (declared in DownloadFlow.h), apart from the flow, so the
// main window shows them without linking the explorer.
#include "DownloadFlow.h"
#include "MemoryFill.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace pyralo {

QString DownloadedMessage(size_t Count) {
    return QStringLiteral("Downloaded %1 Registrations.").arg(Count);
}

// Count includes the registration that was cut off, so 5 gives "4 complete registrations" and 1
// gives 0.
QString CancelledMessage(size_t Count) {
    if (Count == 0)
        return QStringLiteral("The download was cancelled before any registration arrived.");
    return QStringLiteral(
               "The download was cancelled. %1 complete registrations; the last one is partial.")
        .arg(Count - 1);
}

namespace {

QString byteText(double Bytes) {
    return ByteSizeText(Bytes);
}

// Whole units, rounded down and without padding: 125 is "2 min 5 s", and 3725 is "1 h 2 min", its
// 5 seconds dropped.
QString durationText(int64_t Seconds) {
    if (Seconds < 60)
        return QStringLiteral("%1 s").arg(Seconds);
    if (Seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(Seconds / 60).arg(Seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(Seconds / 3600).arg(Seconds / 60 % 60);
}

} // namespace

QString DownloadProgressText(uint32_t Done, uint32_t Total, int64_t ElapsedMs) {
    if (Total == 0)
        return {};
    // Keeps the percentage at 100 or below and the unsigned Total - Done from wrapping round.
    Done = std::min(Done, Total);
    // Done is widened first because Done * 100 would overflow 32 bits from about 43 million bytes
    // on.
    QString text = QStringLiteral("%1 % - %2 of %3")
                       .arg(static_cast<uint64_t>(Done) * 100 / Total)
                       .arg(byteText(Done), byteText(Total));
    // Done above 0 also keeps the rate from being the zero divisor below. With 12000 of 30000
    // bytes after 10000 ms the rate is 1200 per second, and 18000 / 1200 leaves 15 s.
    if (ElapsedMs >= 1000 && Done > 0) {
        const double rate = Done * 1000.0 / static_cast<double>(ElapsedMs);
        const auto left = static_cast<int64_t>((Total - Done) / rate + 0.5);
        text += QStringLiteral(" - %1/s - %2 left").arg(byteText(rate), durationText(left));
    }
    return text;
}

QString SavedInMessage(const QString& FileName) {
    return QStringLiteral("The download was saved in %1.").arg(QDir::toNativeSeparators(FileName));
}

// A preference of nothing but spaces counts as empty. The folder is only named here, not created.
QString RawDownloadFolder(const QString& PreferenceFolder) {
    if (!PreferenceFolder.trimmed().isEmpty())
        return PreferenceFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace pyralo

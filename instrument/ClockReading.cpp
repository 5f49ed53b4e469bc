/*
 * Pairs the instrument's clock with the PC's and tells how far apart they are. ClockReadingAt
 * takes the snapshot, ClockOffsetSeconds derives the signed difference from that snapshot alone,
 * without asking for the current time, and the two text functions put such a difference into words
 * or digits.
 */
#include "ClockReading.h"

#include <QDate>
#include <QTime>

#include <cstdlib>

namespace pyralo {

TClockReading ClockReadingAt(const TClockDateTime& Instrument, const QDateTime& PcNow) {
    TClockReading reading;
    reading.Instrument = Instrument;
    reading.PcUtcMs = PcNow.toMSecsSinceEpoch();
    reading.PcUtcOffsetSeconds = PcNow.offsetFromUtc();
    return reading;
}

std::optional<int64_t> ClockOffsetSeconds(const TClockReading& Reading) {
    const TClockDateTime& c = Reading.Instrument;
    TDateTime valid = 0;
    // Checked first, so QDate and QTime below get fields that form a real date and time.
    if (!TryEncodeDateTime(c.Year, c.Mon, c.Day, c.Hour, c.Min, c.Sec, 0, valid))
        return std::nullopt;
    // The instrument's fields as plain calendar seconds: UTC is only a zone
    // without shifts here, so every wall time exists.
    const int64_t instrument =
        QDateTime(QDate(c.Year, c.Mon, c.Day), QTime(c.Hour, c.Min, c.Sec), Qt::UTC)
            .toSecsSinceEpoch();
    // The PC's wall time to the second it showed, as the instrument's is.
    int64_t pcSeconds = Reading.PcUtcMs / 1000;
    // Division truncates toward zero, so a time before 1970 must still go down a second: -1500 ms
    // gives -1, then -2.
    if (Reading.PcUtcMs % 1000 < 0)
        --pcSeconds;
    return instrument - (pcSeconds + Reading.PcUtcOffsetSeconds);
}

QString ClockOffsetText(int64_t Seconds) {
    if (Seconds == 0)
        return QStringLiteral("in step with the PC");
    // The sign is dropped here and returns as words at the end: -3723 reads "1 h 2 min 3 s behind
    // the PC".
    const int64_t s = std::llabs(Seconds);
    QString amount;
    if (s < 60)
        amount = QStringLiteral("%1 s").arg(s);
    else if (s < 3600)
        amount = QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    else if (s < 86400)
        amount = QStringLiteral("%1 h %2 min %3 s").arg(s / 3600).arg(s / 60 % 60).arg(s % 60);
    else
        amount = QStringLiteral("%1 d %2 h %3 min %4 s")
                     .arg(s / 86400)
                     .arg(s / 3600 % 24)
                     .arg(s / 60 % 60)
                     .arg(s % 60);
    return amount +
           (Seconds > 0 ? QStringLiteral(" ahead of the PC") : QStringLiteral(" behind the PC"));
}

QString SignedSecondsText(int64_t Seconds) {
    return (Seconds > 0 ? QStringLiteral("+") : QString()) + QString::number(Seconds) +
           QStringLiteral(" s");
}

} // namespace pyralo

#include "WallClock.h"

#include "DateTimeText.h"

#include <QDate>
#include <QTime>

namespace pyralo {

QDateTime WallClockNow() {
    const QDateTime local = QDateTime::currentDateTime();
    // Relabels the fields without converting them: 14:30 local becomes 14:30 UTC. The result is
    // therefore not the true instant unless the zone's offset is zero.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

std::optional<TDateTime> DateTimeFromText(const QString& Text) {
    // Date and time parsed apart: a local date-time would reject or move a
    // time the PC's zone skips.
    if (Text.size() != 19 || Text[10] != QLatin1Char('T'))
        return std::nullopt;
    // The length and 'T' tests fix only the layout; "2024-02-30T10:00:00" passes them and is
    // refused here as an invalid date.
    const QDate date = QDate::fromString(Text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(Text.mid(11), QStringLiteral("HH:mm:ss"));
    TDateTime result = 0;
    if (!date.isValid() || !time.isValid() ||
        !TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0,
                           result))
        return std::nullopt;
    return result;
}

QString DateTimeText(TDateTime Value, bool WithTime) {
    return QString::fromLatin1(DateTimeTextPlain(Value, WithTime));
}

} // namespace pyralo

// The records' conversions to and from Qt types: text fields as QString, the
// PC's date-time value as QDateTime. Kept apart from QvTypes.cpp so that code
// built without Qt (the command-line client's own link commands) can decode
// records without linking it.
#include "QvTypes.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace pyralo {

QString textField(std::span<const uint8_t> field) {
    QString text;
    text.reserve(static_cast<qsizetype>(field.size()));
    for (uint8_t b : field) {
        if (b == 0)
            break;
        text.append(QChar(Windows1252ToUnicode(b)));
    }
    return text;
}

void setTextField(std::span<uint8_t> field, const QString& text) {
    size_t n = 0;
    for (char32_t c : text.toUcs4()) {
        if (n == field.size())
            break;
        field[n++] = UnicodeToWindows1252(c);
    }
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), uint8_t{0});
}

QDateTime DateTimeToQDateTime(TDateTime Value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p))
        return {};
    // UTC only as a zone without shifts: every wall-clock time exists, also in
    // the hour a daylight-saving zone skips.
    return QDateTime(QDate(p.Year, p.Month, p.Day),
                     QTime(p.Hour, p.Minute, p.Second, p.MilliSecond), Qt::UTC);
}

TDateTime QDateTimeToDateTime(const QDateTime& Value) {
    if (!Value.isValid())
        return 0;
    const QDate d = Value.date();
    const QTime t = Value.time();
    TDateTime result = 0;
    if (!TryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(),
                           result))
        return 0;
    return result;
}

} // namespace pyralo

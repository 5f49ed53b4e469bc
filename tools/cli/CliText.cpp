/*
 * Stateless helpers that turn dates, texts and JSON objects into printable form.
 */
#include "CliText.h"

#include "WallClock.h"

#include <QJsonDocument>

namespace pyralo::cli {

QString IsoDateText(TDateTime value) {
    return DateTimeText(value, false);
}

QString IsoDateTimeText(TDateTime value) {
    QString text = DateTimeText(value);
    // Index 10 is the place right after the ten characters of YYYY-MM-DD. An unset value gives an
    // empty text, which has no such place to write to.
    if (!text.isEmpty())
        text[10] = QLatin1Char('T');
    return text;
}

QString TerminalText(const QString& text) {
    QString shown;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The range from 0x7F to 0x9F holds DEL and the C1 controls, which some terminals obey. An
        // escape character becomes \x1b.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == '\\')
            shown += u == '\\' ? QStringLiteral("\\\\")
                               : QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

void PrintJson(QTextStream& out, const QJsonObject& object) {
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

} // namespace pyralo::cli

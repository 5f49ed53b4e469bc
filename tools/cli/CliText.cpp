/*
 * Turns instrument dates and texts into the forms the commands print.
 */
#include "CliText.h"

#include "LinkReports.h"

#include "WallClock.h"

#include <QJsonDocument>

namespace pyralo::cli {

QString IsoDateText(TDateTime value) {
    return DateTimeText(value, false);
}

QString IsoDateTimeText(TDateTime value) {
    QString text = DateTimeText(value);
    // Index 10 is the blank after the ten characters of YYYY-MM-DD; an empty text has no such
    // position, hence the test.
    if (!text.isEmpty())
        text[10] = QLatin1Char('T');
    return text;
}

QString TerminalText(const QString& text) {
    return QString::fromUtf8(TerminalTextUtf8(text.toUtf8().toStdString()));
}

void PrintJson(QTextStream& out, const QJsonObject& object) {
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

} // namespace pyralo::cli

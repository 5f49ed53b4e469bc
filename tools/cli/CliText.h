// How pyralo2-cli writes what it reads: dates, instrument texts and JSON
// objects. Shared by the link commands and the full program's others, so the
// same value prints the same way through either program.
#pragma once

#include "QvTypes.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>

namespace pyralo::cli {

// "YYYY-MM-DD"; empty for the instrument's unset date.
QString IsoDateText(TDateTime value);
// "YYYY-MM-DDTHH:MM:SS"; empty for an unset value.
QString IsoDateTimeText(TDateTime value);
// Control characters and backslashes escaped, so an instrument text cannot steer
// the terminal it is printed on.
QString TerminalText(const QString& text);
// One compact JSON object on a line of its own.
void PrintJson(QTextStream& out, const QJsonObject& object);

} // namespace pyralo::cli

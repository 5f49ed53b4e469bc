// Worksheet names that every spreadsheet program accepts: 1 to 31 characters,
// none of : \ / ? * [ ], no apostrophe at either end, unique ignoring case.
#pragma once

#include <QString>
#include <QStringList>

namespace pyralo {

constexpr int MaxWorksheetNameLength = 31;

// ':' becomes '.', '/' and '\' become '-', the other forbidden characters '_';
// cut to 31 characters. Part 2, 3... of a long registration gets " (2)", " (3)"...;
// a name already taken gets a further " (2)", " (3)"... All suffixes fit the limit.
QString MakeWorksheetName(const QString& Wanted, const QStringList& Taken, int Part = 1);

} // namespace pyralo

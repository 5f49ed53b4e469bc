// How values are spelled in an exported CSV file. The PC's regional settings
// play no part: dates are ISO "yyyy-MM-dd", the time separator is ':' and the
// decimal separator a point, whatever the user's locale.
#pragma once

#include "QvTypes.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace pyralo {

// "2026-12-16 10:30:00", or the date alone when the time is exactly midnight.
QString CsvDateTime(TDateTime Value);
// "2026-12-16".
QString CsvDate(TDateTime Value);

// Two decimals after rounding to eight significant digits: 12.3456 -> "12.35",
// 1234567.891 -> "1234567.90". From 10^8 on (after that rounding) scientific
// notation with eight significant digits: 123456789 -> "1.2345679E+08".
std::string CsvMeasuredValue(double Value);
void AppendCsvMeasuredValue(QByteArray& Out, double Value);

// The same spellings written straight into a caller's buffer, which must have room
// for the Max... characters; they return the end of what they wrote. A year of
// one-minute steps has millions of values, so no string is built per value.
constexpr size_t CsvMeasuredValueMaxChars = 32;
char* WriteCsvMeasuredValue(char* Out, double Value);
constexpr size_t CsvDateTimeMaxChars = 19;
char* WriteCsvDateTime(char* Out, TDateTime Value);
char* WriteCsvDate(char* Out, TDateTime Value);

// RFC 4180: a field holding a comma, a double quote or a line break is quoted,
// its quotes doubled; any other field is returned unchanged.
QString CsvField(const QString& Field);
// A text from the instrument (sensor model, unit, serial) that a spreadsheet would
// take for a formula - starting with =, +, -, @, TAB or CR - gets a leading
// single quote, so it opens as the text it is. Numbers are never passed here.
QString CsvInstrumentText(const QString& Text);

} // namespace pyralo

#include "CsvFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace pyralo {

namespace {

void appendPadded(QString& out, int value, int width) {
    out += QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString dateText(const TDateTimeParts& p) {
    QString s;
    s.reserve(19);
    appendPadded(s, p.Year, 4);
    s += QLatin1Char('-');
    appendPadded(s, p.Month, 2);
    s += QLatin1Char('-');
    appendPadded(s, p.Day, 2);
    return s;
}

// Decimal exponent of Value once rounded to eight significant digits.
int roundedExponent(double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 7);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    return exponent;
}

std::string fixed(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    if (decimals < 2)
        s += decimals == 0 ? ".00" : "0";
    if (s == "-0.00")
        s = "0.00";
    return s;
}

} // namespace

QString CsvDateTime(TDateTime Value) {
    const TDateTimeParts p = DecodeDateTime(Value);
    QString s = dateText(p);
    if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MilliSecond == 0)
        return s;
    s += QLatin1Char(' ');
    appendPadded(s, p.Hour, 2);
    s += QLatin1Char(':');
    appendPadded(s, p.Minute, 2);
    s += QLatin1Char(':');
    appendPadded(s, p.Second, 2);
    return s;
}

QString CsvDate(TDateTime Value) {
    return dateText(DecodeDateTime(Value));
}

std::string CsvMeasuredValue(double Value) {
    if (!std::isfinite(Value))
        throw std::invalid_argument("a measured value is not a finite number");
    if (Value == 0)
        return "0.00";
    // One rounding only: at two decimals, or at the eighth digit when the
    // integer part is longer than six digits.
    const int exponent = roundedExponent(Value);
    if (exponent >= 8) {
        char buf[32];
        const auto r =
            std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific, 7);
        std::string s(buf, r.ptr);
        for (char& c : s)
            if (c == 'e')
                c = 'E';
        return s;
    }
    return fixed(Value, std::min(2, 7 - exponent));
}

void AppendCsvMeasuredValue(QByteArray& Out, double Value) {
    const std::string s = CsvMeasuredValue(Value);
    Out.append(s.data(), static_cast<qsizetype>(s.size()));
}

QString CsvField(const QString& Field) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool needsQuotes = false;
    for (QChar c : Field)
        if (special.contains(c)) {
            needsQuotes = true;
            break;
        }
    if (!needsQuotes)
        return Field;
    QString quoted = Field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace pyralo

/*
 * Spells dates, measured values and text fields as CSV text. The functions that take a char
 * pointer write in place and return the new end, so calls can be chained; they add no terminating
 * zero. The QString, std::string and QByteArray versions wrap them with a stack buffer and take
 * the length from that returned end. A measured value first tries a quick integer path and falls
 * back to std::to_chars, which ignores the locale.
 */
#include "CsvFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pyralo {

namespace {

// Value must lie in 0 to 99; from 100 on, the first character would run past '9'.
char* digits2(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// Writes exactly ten characters. The year is split in halves, 2026 into 20 and 26, so it must have
// at most four digits.
char* dateText(char* out, const TDateTimeParts& p) {
    out = digits2(out, p.Year / 100);
    out = digits2(out, p.Year % 100);
    *out++ = '-';
    out = digits2(out, p.Month);
    *out++ = '-';
    return digits2(out, p.Day);
}

// Decimal exponent of Value once rounded to eight significant digits.
int roundedExponent(double value) {
    char buf[32];
    // Precision 7 means eight significant digits. Reading the exponent from the rounded text
    // catches a carry: 9999999.96 becomes 1.0000000e+07, so the result is 7, not 6.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 7);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus, so the '+' is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    return exponent;
}

char* fixed(char* out, double value, int decimals) {
    char* const begin = out;
    out = std::to_chars(out, out + 24, value, std::chars_format::fixed, decimals).ptr;
    // Pads to two decimals whatever was rounded: "1234567.9" becomes "1234567.90", and "12345678"
    // becomes "12345678.00".
    if (decimals < 2) {
        if (decimals == 0)
            *out++ = '.';
        *out++ = '0';
        if (decimals == 0)
            *out++ = '0';
    }
    // A small negative such as -0.004 rounds to "-0.00"; the sign is dropped.
    if (out - begin == 5 && std::memcmp(begin, "-0.00", 5) == 0) {
        std::memcpy(begin, "0.00", 4);
        --out;
    }
    return out;
}

// Any value, rounded once: at two decimals, or at the eighth digit when the
// integer part is longer than six digits.
char* generalMeasuredValue(char* out, double value) {
    // NaN and infinity both fail the "< 1e6" test in WriteCsvMeasuredValue, so they end up here.
    if (!std::isfinite(value))
        throw std::invalid_argument("a measured value is not a finite number");
    if (value == 0) {
        std::memcpy(out, "0.00", 4);
        return out + 4;
    }
    const int exponent = roundedExponent(value);
    if (exponent >= 8) {
        char* const begin = out;
        out = std::to_chars(out, out + 24, value, std::chars_format::scientific, 7).ptr;
        std::replace(begin, out, 'e', 'E');
        return out;
    }
    // Exponent 5 or less gives two decimals, 6 gives one and 7 gives none, which keeps the
    // rounding at the eighth digit.
    return fixed(out, value, std::min(2, 7 - exponent));
}

} // namespace

char* WriteCsvMeasuredValue(char* Out, double Value) {
    // Recorded values are whole hundredths (or whole pulse counts). When Value is
    // the double nearest to n/100 and below 10^6, rounding it to two decimals gives
    // exactly n/100 with no tie and no eighth-digit rounding, so the digits of n
    // are the answer; everything else takes the general path.
    if (std::fabs(Value) < 1e6) {
        const long long hundredths = std::llrint(Value * 100.0);
        // Proves that nothing was lost: 12.34 gives 1234 and matches, while 12.345 gives a whole
        // number that does not divide back to it and goes to the general path.
        if (static_cast<double>(hundredths) / 100.0 == Value) {
            unsigned long long n = static_cast<unsigned long long>(hundredths);
            if (hundredths < 0) {
                *Out++ = '-';
                // Negating in unsigned arithmetic wraps to the magnitude: -1234 becomes 1234.
                n = 0 - n;
            }
            char tmp[24];
            char* p = tmp + sizeof tmp;
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
            *--p = '.';
            // Runs at least once, so 5 hundredths become "0.05" with a digit before the point.
            do {
                *--p = static_cast<char>('0' + n % 10);
                n /= 10;
            } while (n != 0);
            const size_t length = static_cast<size_t>(tmp + sizeof tmp - p);
            std::memcpy(Out, p, length);
            return Out + length;
        }
    }
    return generalMeasuredValue(Out, Value);
}

// Milliseconds count in the midnight test but are not written: 00:00:00.250 still yields "
// 00:00:00".
char* WriteCsvDateTime(char* Out, TDateTime Value) {
    const TDateTimeParts p = DecodeDateTime(Value);
    Out = dateText(Out, p);
    if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MilliSecond == 0)
        return Out;
    *Out++ = ' ';
    Out = digits2(Out, p.Hour);
    *Out++ = ':';
    Out = digits2(Out, p.Minute);
    *Out++ = ':';
    return digits2(Out, p.Second);
}

char* WriteCsvDate(char* Out, TDateTime Value) {
    return dateText(Out, DecodeDateTime(Value));
}

QString CsvDateTime(TDateTime Value) {
    // The longest text, 10 + 1 + 8 characters, fills this buffer exactly, so the length must be
    // passed along.
    char buf[CsvDateTimeMaxChars];
    return QString::fromLatin1(buf, WriteCsvDateTime(buf, Value) - buf);
}

QString CsvDate(TDateTime Value) {
    char buf[CsvDateTimeMaxChars];
    return QString::fromLatin1(buf, WriteCsvDate(buf, Value) - buf);
}

std::string CsvMeasuredValue(double Value) {
    char buf[CsvMeasuredValueMaxChars];
    return std::string(buf, WriteCsvMeasuredValue(buf, Value));
}

void AppendCsvMeasuredValue(QByteArray& Out, double Value) {
    char buf[CsvMeasuredValueMaxChars];
    Out.append(buf, WriteCsvMeasuredValue(buf, Value) - buf);
}

// Apply this before CsvField. After quoting, the first character would be a double quote and the
// test would miss the "=".
QString CsvInstrumentText(const QString& Text) {
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    if (!Text.isEmpty() && formulaStart.contains(Text.front()))
        return QLatin1Char('\'') + Text;
    return Text;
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
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace pyralo

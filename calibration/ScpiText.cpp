#include "ScpiText.h"

#include <QRegularExpression>

#include <cmath>

namespace pyralo {

QString DisplayLineCommand(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("DISP:WIND2:TEXT:CLEAR");
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        throw EAgilentConnectionException(QStringLiteral("The meter's display text must be one line."));
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("DISP:WIND2:TEXT \"%1\"").arg(quoted);
}

double ParseMeterReply(const QString& line) {
    // A plain number in C notation only: QString::toDouble would take "1,5" in no
    // locale and "1.5" in every one, but it also takes "inf" and "nan".
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString text = line.trimmed();
    if (!number.match(text).hasMatch())
        throw EAgilentConnectionException(
            text.isEmpty() ? QStringLiteral("The meter gave no reply.")
                           : QStringLiteral("The meter's reply is not a number: \"%1\"").arg(text.left(40)));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw EAgilentConnectionException(QStringLiteral("The meter's reply is not a number: \"%1\"").arg(text));
    // The meter reports overload (and an open input on resistance) as 9.9E37.
    if (std::fabs(value) >= 9.9e37)
        throw EAgilentConnectionException(QStringLiteral("The meter reports an overload."));
    return value * 1000.0;
}

} // namespace pyralo

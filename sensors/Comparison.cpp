/*
 * Turns an instrument's comparison record into display texts, and those texts into report lines.
 * ComparisonTexts checks the record's CRC first and then formats dates, totals, both sensors and
 * the result. ComparisonReportLines works from these texts alone, so it reports what the fields
 * hold and never goes back to the record.
 */
#include "Comparison.h"

#include <cmath>

namespace pyralo {

namespace {

TComparisonSide SideTexts(uint16_t type, const TAnySensorInfo& info) {
    TComparisonSide side;
    // Any type other than stAnalog is read as digital. The two kinds fill different fields and
    // leave the others empty.
    if (type == stAnalog) {
        const TAnalogSensorInfo a = info.asAnalog();
        side.Analog = true;
        side.Model = textField(a.SensorModel);
        side.Sensitivity = ThousandthsText(a.Sensitivity);
        side.AnalogCalDate = ClockDateText(a.SensorCalDate);
        return side;
    }
    const TDigitalSensorInfo d = info.asDigital();
    side.Model = textField(d.SensorModel);
    side.Serial = QString::number(d.SensorSerial);
    side.DigitalCalDate = ClockDateText(d.SensorCalDate);
    return side;
}

QString Line(const char* label, const QString& value) { return QLatin1String(label) + QLatin1Char('\t') + value; }

void SideLines(QStringList& lines, const TComparisonSide& side, bool reference) {
    lines << Line(reference ? "Reference sensor model..........." : "Compared sensor model............", side.Model);
    // An analog side from SideTexts never has an empty sensitivity, since even 0 gives "0". Both
    // branches add two lines, which keeps the report's length fixed.
    if (side.Sensitivity.isEmpty()) {
        lines << Line(reference ? "Reference sensor serial.........." : "Compared sensor serial...........", side.Serial)
              << Line(reference ? "Reference sensor calibration date" : "Compared sensor calibration date.",
                      side.DigitalCalDate);
    } else {
        lines << Line(reference ? "Reference sensor sensitivity....." : "Compared sensor sensitivity......",
                      side.Sensitivity)
              << Line("Analog input calibration date....", side.AnalogCalDate);
    }
}

} // namespace

// Fifteen digits hold any 32-bit count exactly: the largest gives "4294967.295". The smallest
// step, 1, gives "0.001", so no exponent appears.
QString ThousandthsText(uint32_t thousandths) { return QString::number(thousandths / 1000.0, 'g', 15); }

QString ComparisonResultText(uint32_t refTotal, uint32_t dutTotal) {
    if (refTotal == 0 || dutTotal == 0)
        return QStringLiteral("--");
    // Totals of 95000 and 100000 give "5.0". The double rounding matters near a half: 2.3499999
    // first becomes 2.35 and then "2.4", where rounding once would give "2.3".
    const double deviation = std::abs(1.0 - static_cast<double>(refTotal) / static_cast<double>(dutTotal)) * 100.0;
    // Six significant digits first, then one decimal.
    const double six = QString::number(deviation, 'g', 6).toDouble();
    return QString::number(six, 'f', 1);
}

QString ClockDateTimeText(const TClockDateTime& value) {
    const QDateTime dt = DateTimeToQDateTime(ClockDateTime2DateTime(value));
    // Only exact midnight drops the time; 00:00:30 keeps it.
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ClockDateText(const TClockDate& value) {
    return DateTimeToQDateTime(ClockDate2Date(value)).date().toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<TComparisonTexts> ComparisonTexts(const TCompareInfo& record) {
    // Checked before any field is read, so a damaged record yields no texts at all.
    if (!record.isCRCValid())
        return std::nullopt;
    TComparisonTexts t;
    t.Begin = ClockDateTimeText(record.BeginCompare);
    t.End = ClockDateTimeText(record.EndCompare);
    t.TotalReference = ThousandthsText(record.RefTotal);
    t.TotalCompared = ThousandthsText(record.DutTotal);
    t.Reference = SideTexts(record.RefType, record.RefSensor);
    t.Compared = SideTexts(record.DutType, record.DutSensor);
    t.Result = ComparisonResultText(record.RefTotal, record.DutTotal);
    return t;
}

// Two lines of times, three for each sensor, three of results and a rule make twelve.
QStringList ComparisonReportLines(const TComparisonTexts& t) {
    QStringList lines;
    lines << Line("Start of compare.................", t.Begin) << Line("End of compare...................", t.End);
    SideLines(lines, t.Reference, true);
    SideLines(lines, t.Compared, false);
    lines << Line("Accumulated Wh/m2 reference......", t.TotalReference)
          << Line("Accumulated Wh/m2 compared.......", t.TotalCompared)
          << Line("Error of compared vs reference...", t.Result) + QLatin1Char('%')
          << QString(55, QLatin1Char('-'));
    return lines;
}

} // namespace pyralo

/*
 * Converts the simulator's JSON state into fixed-layout instrument records, and dates and unit
 * info back into text and JSON. The record readers share one pattern: open a TJsonObjectReader on
 * the object, read the fields with a default and bounds, and call finish() last. The path passed
 * down names the offending key in the EStateError that a bad date raises. compareInfoFromJson()
 * builds on the date and sensor readers.
 */
#include "RecordJson.h"
#include "WallClock.h"

#include <QDateTime>

#include <limits>

namespace pyralo {

TClockDateTime clockDateTimeFromText(const QString& text, const QString& path) {
    const std::optional<TDateTime> value = DateTimeFromText(text);
    if (!value)
        throw EStateError(
            QStringLiteral("\"%1\" must be a date-time YYYY-MM-DDTHH:MM:SS, got \"%2\"").arg(path, text));
    return DateTime2ClockDateTime(*value);
}

TClockDate clockDateFromText(const QString& text, const QString& path) {
    // An empty text is invalid too and throws, so callers with an optional date test has() first
    // instead of relying on a default.
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw EStateError(QStringLiteral("\"%1\" must be a date YYYY-MM-DD, got \"%2\"").arg(path, text));
    return TClockDate{static_cast<uint16_t>(d.year()), static_cast<uint8_t>(d.month()),
                      static_cast<uint8_t>(d.day())};
}

QString clockDateTimeText(const TClockDateTime& v) {
    // Numbers are zero-padded to fixed widths, so 5 March 2024, 07:08:09 becomes
    // 2024-03-05T07:08:09, the form clockDateTimeFromText() asks for.
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(v.Year, 4, 10, QLatin1Char('0'))
        .arg(v.Mon, 2, 10, QLatin1Char('0'))
        .arg(v.Day, 2, 10, QLatin1Char('0'))
        .arg(v.Hour, 2, 10, QLatin1Char('0'))
        .arg(v.Min, 2, 10, QLatin1Char('0'))
        .arg(v.Sec, 2, 10, QLatin1Char('0'));
}

// An all-zero date comes out as 0000-00-00, which clockDateFromText() rejects, so such a date
// cannot be read back from its text.
QString clockDateText(const TClockDate& v) {
    return QStringLiteral("%1-%2-%3")
        .arg(v.Year, 4, 10, QLatin1Char('0'))
        .arg(v.Mon, 2, 10, QLatin1Char('0'))
        .arg(v.Day, 2, 10, QLatin1Char('0'));
}

TSensorUnitInfo unitInfoFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TSensorUnitInfo u;
    setTextField(u.NormalUnit, r.string(QStringLiteral("NormalUnit"), QString()));
    setTextField(u.IntegralUnit, r.string(QStringLiteral("IntegralUnit"), QString()));
    // The bounds passed to integer() are those of the field the value is cast to, except for
    // UnitScalar, which is held to -12..12 although an int8_t could take more.
    u.IntTimebase = static_cast<uint16_t>(r.integer(QStringLiteral("IntTimebase"), 3600, 0, 65535));
    u.UnitScalar = static_cast<int8_t>(r.integer(QStringLiteral("UnitScalar"), 0, -12, 12));
    u.Decimals = static_cast<uint8_t>(r.integer(QStringLiteral("Decimals"), 1, 0, 255));
    u.NotNegative = r.boolean(QStringLiteral("NotNegative"), false) ? 1 : 0;
    u.FullScale = static_cast<int32_t>(r.integer(QStringLiteral("FullScale"), 0,
                                                 std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
    r.finish();
    return u;
}

// Writes the same keys unitInfoFromJson() reads, so the two must change together; NotNegative goes
// out as a boolean although the reader stores it as 0 or 1.
QJsonObject unitInfoToJson(const TSensorUnitInfo& u) {
    return QJsonObject{{QStringLiteral("NormalUnit"), textField(u.NormalUnit)},
                       {QStringLiteral("IntegralUnit"), textField(u.IntegralUnit)},
                       {QStringLiteral("IntTimebase"), u.IntTimebase},
                       {QStringLiteral("UnitScalar"), u.UnitScalar},
                       {QStringLiteral("Decimals"), u.Decimals},
                       {QStringLiteral("NotNegative"), u.NotNegative != 0},
                       {QStringLiteral("FullScale"), u.FullScale}};
}

TDigitalSensorInfo digitalInfoFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TDigitalSensorInfo d;
    setTextField(d.SensorModel, r.string(QStringLiteral("Model"), QString()));
    d.SensorBrand = static_cast<uint16_t>(r.integer(QStringLiteral("Brand"), sbUnknown, 0, 65535));
    d.SensorType = static_cast<uint16_t>(r.integer(QStringLiteral("Type"), 0, 0, 65535));
    d.SensorSerial = static_cast<uint32_t>(r.integer(QStringLiteral("Serial"), 0, 0, 0xFFFFFFFFLL));
    // Without the key the date keeps its default; parsing the empty fallback string would throw.
    if (r.has(QStringLiteral("CalDate")))
        d.SensorCalDate = clockDateFromText(r.string(QStringLiteral("CalDate"), QString()),
                                            r.pathOf(QStringLiteral("CalDate")));
    r.finish();
    return d;
}

TAnalogSensorInfo analogInfoFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TAnalogSensorInfo a;
    setTextField(a.SensorModel, r.string(QStringLiteral("Model"), QString()));
    a.Sensitivity = static_cast<uint32_t>(r.integer(QStringLiteral("Sensitivity"), 0, 0, 0xFFFFFFFFLL));
    if (r.has(QStringLiteral("CalDate")))
        a.SensorCalDate = clockDateFromText(r.string(QStringLiteral("CalDate"), QString()),
                                            r.pathOf(QStringLiteral("CalDate")));
    r.finish();
    return a;
}

TPulseSensorInfo pulseInfoFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TPulseSensorInfo p;
    setTextField(p.PulseDescription, r.string(QStringLiteral("Description"), QString()));
    p.PulseInppkWh = static_cast<uint16_t>(r.integer(QStringLiteral("PulsesPerkWh"), 0, 0, 65535));
    p.SquareMeters = static_cast<uint16_t>(r.integer(QStringLiteral("SquareMeters"), 0, 0, 65535));
    r.finish();
    return p;
}

namespace {

// The type decides which JSON form is expected: stAnalog takes the analog fields, and every other
// value, stPulse included, is read as a digital sensor.
TAnySensorInfo anySensorFromJson(const QJsonObject& object, uint16_t type, const QString& path) {
    if (type == stAnalog)
        return TAnySensorInfo::from(analogInfoFromJson(object, path));
    return TAnySensorInfo::from(digitalInfoFromJson(object, path));
}

} // namespace

// Fills the record in order of dependency: the types before the sensors, whose layout they select,
// and the CRC after the other fields.
TCompareInfo compareInfoFromJson(const QJsonObject& object, const QString& path) {
    TJsonObjectReader r(object, path);
    TCompareInfo c;
    c.Starting = r.boolean(QStringLiteral("Starting"), false) ? 1 : 0;
    if (r.has(QStringLiteral("BeginCompare")))
        c.BeginCompare = clockDateTimeFromText(r.string(QStringLiteral("BeginCompare"), QString()),
                                               r.pathOf(QStringLiteral("BeginCompare")));
    if (r.has(QStringLiteral("EndCompare")))
        c.EndCompare = clockDateTimeFromText(r.string(QStringLiteral("EndCompare"), QString()),
                                             r.pathOf(QStringLiteral("EndCompare")));
    c.RefTotal = static_cast<uint32_t>(r.integer(QStringLiteral("RefTotal"), 0, 0, 0xFFFFFFFFLL));
    c.DutTotal = static_cast<uint32_t>(r.integer(QStringLiteral("DutTotal"), 0, 0, 0xFFFFFFFFLL));
    // With neither type given, RefSensor is read as digital and DutSensor as analog, so Serial,
    // for instance, is a key of the first but not of the second.
    c.RefType = static_cast<uint16_t>(r.integer(QStringLiteral("RefType"), stSmart0, 0, 65535));
    c.DutType = static_cast<uint16_t>(r.integer(QStringLiteral("DutType"), stAnalog, 0, 65535));
    c.RefSensor = anySensorFromJson(r.object(QStringLiteral("RefSensor")), c.RefType,
                                    r.pathOf(QStringLiteral("RefSensor")));
    c.DutSensor = anySensorFromJson(r.object(QStringLiteral("DutSensor")), c.DutType,
                                    r.pathOf(QStringLiteral("DutSensor")));
    // A given CRC is stored as it stands, even if it does not match. computeCRC() needs the filled
    // record, so a field it covers must not be set below this line.
    c.CRC = r.has(QStringLiteral("CRC"))
                ? static_cast<uint16_t>(r.integer(QStringLiteral("CRC"), 0, 0, 65535))
                : c.computeCRC();
    r.finish();
    return c;
}

} // namespace pyralo

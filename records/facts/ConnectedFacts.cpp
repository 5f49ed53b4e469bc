#include "ConnectedFacts.h"

#include "ClockRange.h"
#include "WallClock.h"

#include <cmath>

namespace pyralo {

QString InstrumentClockText(TDateTime value) {
    QString text = DateTimeText(value);
    if (!text.isEmpty())
        text[10] = QLatin1Char('T');
    return text;
}

namespace {

QString versionText(uint8_t tenths) {
    return QString::number(tenths / 10.0, 'f', 1);
}

} // namespace

QJsonObject FactoryJson(const TFactorySettings& f) {
    return {{"SerialNumber", textField(f.SerialNumber)},
            {"DeviceName", textField(f.DeviceName)},
            {"HardwareVersion", versionText(f.HardwareVersion)},
            {"FirmwareVersion", versionText(f.FirmwareVersion)},
            {"OEMType", static_cast<int>(f.OEMType)}};
}

QJsonArray FactorsJson(const TCalibrationSettings& c) {
    QJsonArray gains;
    for (size_t g = 0; g < PGACount; ++g)
        gains.append(QJsonObject{{"Gain", 1 << g},
                                 {"Offset", static_cast<qint64>(c.Calibrations[g].Offset)},
                                 {"Span", static_cast<qint64>(c.Calibrations[g].Span)}});
    return gains;
}

TRecordedInstrument RecordedInstrument(const TFactorySettings& factory,
                                       std::optional<TDateTime> clock) {
    return {textField(factory.SerialNumber), textField(factory.DeviceName),
            clock ? InstrumentClockText(*clock) : QString()};
}

QJsonObject ConnectedPayload(const TFactorySettings& factory,
                             const TCalibrationSettings& calibration,
                             const std::optional<TClockSync>& sync) {
    QJsonObject o = FactoryJson(factory);
    const TClockDate& d = calibration.CalibrationDate;
    TDateTime date = 0;
    if (TryEncodeDateTime(d.Year, d.Mon, d.Day, 0, 0, 0, 0, date))
        o.insert(QLatin1String("CalibrationDate"), DateTimeText(date, false));
    if (sync) {
        // Seconds the instrument was ahead of the PC (negative: behind).
        const auto seconds = [](TDateTime a, TDateTime b) { return std::round((a - b) * 86400.0); };
        o.insert(QLatin1String("ClockBefore"), InstrumentClockText(sync->Before));
        o.insert(QLatin1String("ClockAfter"), InstrumentClockText(sync->After));
        o.insert(QLatin1String("PcClock"), InstrumentClockText(sync->Pc));
        o.insert(QLatin1String("DriftBefore_s"), seconds(sync->Before, sync->Pc));
        o.insert(QLatin1String("DriftAfter_s"), seconds(sync->After, sync->Pc));
    }
    return o;
}

} // namespace pyralo

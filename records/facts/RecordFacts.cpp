#include "RecordFacts.h"

#include "ClockRange.h"
#include "FileParser.h"
#include "WallClock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace pyralo {

namespace {

// Instrument times as the instrument shows them: no zone.
QString clockText(TDateTime value) {
    QString text = DateTimeText(value);
    if (!text.isEmpty())
        text[10] = QLatin1Char('T');
    return text;
}

QString versionText(uint8_t tenths) {
    return QString::number(tenths / 10.0, 'f', 1);
}

QJsonObject factoryJson(const TFactorySettings& f) {
    return {{"SerialNumber", textField(f.SerialNumber)},
            {"DeviceName", textField(f.DeviceName)},
            {"HardwareVersion", versionText(f.HardwareVersion)},
            {"FirmwareVersion", versionText(f.FirmwareVersion)},
            {"OEMType", static_cast<int>(f.OEMType)}};
}

QJsonObject rowJson(const TSensorRow& r) {
    return {{"Model", r.Model},
            {"MinSens_uV", static_cast<qint64>(r.MinSens)},
            {"MaxSens_uV", static_cast<qint64>(r.MaxSens)},
            {"Scalar", r.Scalar},
            {"Unit", r.NormalUnit},
            {"IntegralUnit", r.IntegralUnit},
            {"Timebase_s", static_cast<qint64>(r.Timebase)},
            {"Decimals", static_cast<qint64>(r.Decimals)},
            {"NotNegative", r.NotNegative},
            {"FullScale", static_cast<qint64>(r.FullScale)}};
}

QJsonArray rowsJson(const std::vector<TSensorRow>& rows) {
    QJsonArray list;
    for (const auto& r : rows)
        list.append(rowJson(r));
    return list;
}

} // namespace

QJsonArray FactorsJson(const TCalibrationSettings& c) {
    QJsonArray gains;
    for (size_t g = 0; g < PGACount; ++g)
        gains.append(QJsonObject{{"Gain", 1 << g},
                                 {"Offset", static_cast<qint64>(c.Calibrations[g].Offset)},
                                 {"Span", static_cast<qint64>(c.Calibrations[g].Span)}});
    return gains;
}

QString FileSha256(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString FlashOutcomeName(TFlashOutcome outcome) {
    switch (outcome) {
    case TFlashOutcome::Completed:
        return QStringLiteral("completed");
    case TFlashOutcome::Declined:
        return QStringLiteral("declined");
    case TFlashOutcome::Refused:
        return QStringLiteral("refused: in a registration");
    case TFlashOutcome::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

TRecordedInstrument RecordedInstrument(const TFactorySettings& factory,
                                       std::optional<TDateTime> clock) {
    return {textField(factory.SerialNumber), textField(factory.DeviceName),
            clock ? clockText(*clock) : QString()};
}

QJsonObject ConnectedPayload(const TFactorySettings& factory,
                             const TCalibrationSettings& calibration,
                             const std::optional<TClockSync>& sync) {
    QJsonObject o = factoryJson(factory);
    const TClockDate& d = calibration.CalibrationDate;
    TDateTime date = 0;
    if (TryEncodeDateTime(d.Year, d.Mon, d.Day, 0, 0, 0, 0, date))
        o.insert(QLatin1String("CalibrationDate"), DateTimeText(date, false));
    if (sync) {
        // Seconds the instrument was ahead of the PC (negative: behind).
        const auto seconds = [](TDateTime a, TDateTime b) { return std::round((a - b) * 86400.0); };
        o.insert(QLatin1String("ClockBefore"), clockText(sync->Before));
        o.insert(QLatin1String("ClockAfter"), clockText(sync->After));
        o.insert(QLatin1String("PcClock"), clockText(sync->Pc));
        o.insert(QLatin1String("DriftBefore_s"), seconds(sync->Before, sync->Pc));
        o.insert(QLatin1String("DriftAfter_s"), seconds(sync->After, sync->Pc));
    }
    return o;
}

QJsonObject DownloadPayload(const QString& file, const TParser& parser, bool partial) {
    const auto& series = parser.MeasurementSeries();
    QJsonObject o{{"File", QFileInfo(file).absoluteFilePath()},
                  {"Sha256", FileSha256(file)},
                  {"Registrations", static_cast<qint64>(series.size())},
                  {"Partial", partial}};
    if (!series.empty()) {
        const TMeasurementSerie& last = series.back();
        o.insert(QLatin1String("FirstStart"), clockText(series.front().StartDateTime()));
        o.insert(QLatin1String("LastEnd"), clockText(last.StepStart(last.StepCount())));
    }
    // Every channel any registration recorded, in channel order.
    std::array<bool, SensorTypeCount> used{};
    for (const auto& s : series)
        for (TSensorType c : s.ChannelOrder())
            used[c] = true;
    QJsonArray channels;
    for (size_t c = 0; c < used.size(); ++c)
        if (used[c])
            channels.append(static_cast<int>(c));
    o.insert(QLatin1String("Channels"), channels);
    return o;
}

QJsonObject DownloadPayload(const QString& file, const TRegistrations& registrations,
                            bool partial) {
    TParser parser;
    parser.DecodeBytes(TRegistrations(registrations));
    return DownloadPayload(file, parser, partial);
}

QJsonObject SensorTablePayload(const std::vector<TSensorRow>& before,
                               const std::vector<TSensorRow>& after) {
    return {{"Before", rowsJson(before)}, {"After", rowsJson(after)}};
}

QJsonObject ComparisonPayload(const QStringList& lines) {
    return {{"Lines", QJsonArray::fromStringList(lines)}};
}

QJsonObject FirmwareUploadPayload(const QString& file, const TFirmwareDefinition& image,
                                  uint32_t sentBytes, const QString& result) {
    return {{"File", QFileInfo(file).absoluteFilePath()},
            {"Sha256", FileSha256(file)},
            {"Length", static_cast<qint64>(image.TotalLength)},
            {"Crc", QStringLiteral("%1").arg(image.CRC, 4, 16, QLatin1Char('0')).toUpper()},
            {"SentBytes", static_cast<qint64>(sentBytes)},
            {"Result", result}};
}

QJsonObject FactorySettingsPayload(const TFactorySettings& before, const TFactorySettings& after) {
    return {{"Before", factoryJson(before)}, {"After", factoryJson(after)}};
}

} // namespace pyralo

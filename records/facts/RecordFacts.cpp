/*
 * Builds the payloads of the station's events and, for sensor tables and firmware uploads, records
 * them as well. The payload functions change neither the instrument nor the station's records, but
 * those that name a file read it from the disk for its hash. The two recording functions put such
 * a payload together with the instrument's identity and hand both to RecordStationEvent.
 */
#include "RecordFacts.h"

#include "ClockRange.h"
#include "dmComms.h"
#include "FileParser.h"
#include "WallClock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace pyralo {

namespace {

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

// The file is fed to the hash from the device, so it need not be held in memory whole. A read
// error on the way gives an empty string too, not the hash of a part.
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
    // Reached only by a value outside the named outcomes. With no default in the switch, a
    // compiler can warn when an outcome is added without its text.
    return QString();
}

QString FlashInterruptedName(const QString& why) {
    return QStringLiteral("interrupted: ") + why;
}

QJsonObject DownloadPayload(const QString& file, const TParser& parser, bool partial) {
    const auto& series = parser.MeasurementSeries();
    QJsonObject o{{"File", QFileInfo(file).absoluteFilePath()},
                  {"Sha256", FileSha256(file)},
                  {"Registrations", static_cast<qint64>(series.size())},
                  {"Partial", partial}};
    // An empty series has no front or back, so a download without registrations carries neither
    // time.
    if (!series.empty()) {
        const TMeasurementSerie& last = series.back();
        o.insert(QLatin1String("FirstStart"), InstrumentClockText(series.front().StartDateTime()));
        // Steps count from 0, so the start of step StepCount() is the end of the last one: with 10
        // steps, 0 to 9, it is StepStart(10).
        o.insert(QLatin1String("LastEnd"), InstrumentClockText(last.StepStart(last.StepCount())));
    }
    // Every channel any registration recorded, in channel order.
    std::array<bool, SensorTypeCount> used{};
    // Marking channels in an array both sorts them and drops repeats: registrations with channels
    // 3, 1 and then 1 give [1, 3].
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
    // Decodes a copy, so the caller's registrations stay as they were.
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

// Length is the image's full size and SentBytes what was sent, so the two can differ after an
// upload that stopped early. The CRC is padded to four hex digits: 0x1AF is written as 01AF.
QJsonObject FirmwareUploadPayload(const QString& file, const TFirmwareDefinition& image,
                                  uint32_t sentBytes, const QString& result) {
    return {{"File", QFileInfo(file).absoluteFilePath()},
            {"Sha256", FileSha256(file)},
            {"Length", static_cast<qint64>(image.TotalLength)},
            {"Crc", QStringLiteral("%1").arg(image.CRC, 4, 16, QLatin1Char('0')).toUpper()},
            {"SentBytes", static_cast<qint64>(sentBytes)},
            {"Result", result}};
}

// The instrument is identified before its table is touched, so a failure there leaves the table as
// it was. The old rows come back through before. A write that returns false or throws records
// nothing.
bool WriteSensorTableRecorded(TCommsData& link, const std::vector<TSensorRow>& rows,
                              const TConfirmSensorTableWrite& confirm) {
    const TRecordedInstrument instrument = RecordedInstrument(link.GetFactorySettings());
    std::vector<TSensorRow> before;
    if (!WriteInstrumentSensorTable(link, rows, confirm, &before))
        return false;
    RecordStationEvent(TEventKind::SensorTableSaved, instrument, SensorTablePayload(before, rows));
    return true;
}

void RecordFirmwareUpload(const QString& file, const TFirmwareDefinition& image,
                          const QString& port, uint32_t sentBytes, const QString& result,
                          const TRecordedInstrument& instrument) {
    // The port is added here because FirmwareUploadPayload does not take one. The file is hashed
    // at this point, after the upload, so it has to be still in place.
    QJsonObject payload = FirmwareUploadPayload(file, image, sentBytes, result);
    payload.insert(QLatin1String("Port"), port);
    RecordStationEvent(TEventKind::FirmwareUpload, instrument, payload);
}

// The caller must keep a copy of the settings from before the change, since both sides are written
// out in full and not as a difference.
QJsonObject FactorySettingsPayload(const TFactorySettings& before, const TFactorySettings& after) {
    return {{"Before", FactoryJson(before)}, {"After", FactoryJson(after)}};
}

} // namespace pyralo

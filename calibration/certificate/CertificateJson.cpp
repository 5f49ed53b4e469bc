/*
 * Turns the results of a calibration into one JSON object and saves it as indented text. The
 * tables are built by walking the gains in index order, so the points and factors of both cycles
 * list the same gains in the same places. The keys and units chosen here are the ones
 * parseCertificateJson looks up, so a renamed key has to change on both sides.
 */
#include "CertificateJson.h"

#include "CertificateError.h"
#include "CertificateFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace pyralo {

namespace {

QJsonObject pointJson(const TCalibrationPoint& p) {
    return QJsonObject{{QStringLiteral("meter_uV"), p.AgilentVoltage},
                       {QStringLiteral("instrument_uV"), p.PyraloVoltage},
                       {QStringLiteral("counts"), p.RawCounts}};
}

// The readings themselves, unrounded: the certificate shows them to a tenth.
QJsonArray pointsJson(const TCalibrationSet& set) {
    QJsonArray out;
    for (int g = 0; g < int(PGACount); ++g)
        out.append(QJsonObject{{QStringLiteral("gain"), QString::fromStdString(gainName(TPGA(g)))},
                               {QStringLiteral("zero"), pointJson(set[g].ZeroScale)},
                               {QStringLiteral("full_scale"), pointJson(set[g].FullScale)}});
    return out;
}

// Only offset and span go out. The calibration date inside the settings is not written here; the
// reader sets it again from "date" for the as-left factors.
QJsonArray factorsJson(const TCalibrationSettings& s) {
    QJsonArray out;
    for (int g = 0; g < int(PGACount); ++g)
        out.append(QJsonObject{{QStringLiteral("gain"), QString::fromStdString(gainName(TPGA(g)))},
                               {QStringLiteral("offset"), s.Calibrations[g].Offset},
                               {QStringLiteral("span"), s.Calibrations[g].Span}});
    return out;
}

// Padded with zeros to the ten characters the reader's date() accepts: 2024, 3, 5 gives
// "2024-03-05".
QString dateText(const TClockDate& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(d.Year, 4, 10, QChar(u'0'))
        .arg(d.Mon, 2, 10, QChar(u'0'))
        .arg(d.Day, 2, 10, QChar(u'0'));
}

} // namespace

QJsonObject certificateJson(const TCalibrationResults& r) {
    QJsonObject o{
        {QStringLiteral("device"), r.DeviceName},
        {QStringLiteral("serial"), r.SerialNumber},
        {QStringLiteral("date"), dateText(r.Date)},
        {QStringLiteral("operator"), r.Operator},
        {QStringLiteral("meter"),
         QJsonObject{{QStringLiteral("serial"), r.Meter.SerialNumber},
                     {QStringLiteral("calibration_document"), r.Meter.CalibrationDocument}}},
        {QStringLiteral("new_from_factory"), r.NewFromFactory},
        {QStringLiteral("as_found"), pointsJson(r.AsFound)},
        {QStringLiteral("as_left"), pointsJson(r.AsLeft)},
        {QStringLiteral("factors_as_found"), factorsJson(r.FactorsAsFound)},
        {QStringLiteral("factors"), factorsJson(r.FactorsAsLeft)},
    };
    // What the digital certificate states besides: left out when not known.
    if (r.Begin.Year != 0)
        o.insert(QStringLiteral("begin"), dateText(r.Begin));
    // A year of 0 means not known. Begin and end are tested separately, so a file may hold one
    // without the other.
    if (r.End.Year != 0)
        o.insert(QStringLiteral("end"), dateText(r.End));
    // Versions are kept in tenths, so 12 is written as 1.2. A negative number means not known,
    // while 0 is a known version and is written.
    if (r.HardwareVersion >= 0)
        o.insert(QStringLiteral("hardware_version"), r.HardwareVersion / 10.0);
    if (r.FirmwareVersion >= 0)
        o.insert(QStringLiteral("firmware_version"), r.FirmwareVersion / 10.0);
    return o;
}

void writeCertificateJson(const QString& path, const TCalibrationResults& results) {
    const QByteArray text = QJsonDocument(certificateJson(results)).toJson(QJsonDocument::Indented);
    writeCertificateFile(path, text);
}

} // namespace pyralo

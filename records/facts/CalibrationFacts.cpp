#include "CalibrationFacts.h"

namespace pyralo {

namespace {

QJsonObject pointJson(const TCalibrationPoint& p) {
    return {{"Meter_uV", p.AgilentVoltage},
            {"Instrument_uV", p.PyraloVoltage},
            {"Counts", p.RawCounts}};
}

QJsonArray pointsJson(const TCalibrationSet& set) {
    QJsonArray rows;
    for (size_t g = 0; g < PGACount; ++g)
        rows.append(QJsonObject{{"Gain", 1 << g},
                                {"Zero", pointJson(set[g].ZeroScale)},
                                {"FullScale", pointJson(set[g].FullScale)}});
    return rows;
}

QJsonObject fileJson(const TCertificateStep& step) {
    return {{"File", step.Path}, {"Sha256", FileSha256(step.Path)}};
}

} // namespace

QJsonObject CalibrationPayload(const TCalibrationRecord& record,
                               const TCertificateReport& certificate, const QString& result) {
    QJsonArray files;
    for (const TCertificateStep* step : {&certificate.Xlsx, &certificate.Pdf, &certificate.Json})
        if (step->Ok)
            files.append(fileJson(*step));
    return {{"Operator", record.Operator},
            {"MeterSerial", record.Meter.SerialNumber},
            {"MeterCalibration", record.Meter.CalibrationDocument},
            {"NewFromFactory", record.NewFromFactory},
            {"Started", record.Started.toUTC().toString(Qt::ISODate)},
            {"Finished", record.Finished.toUTC().toString(Qt::ISODate)},
            {"FactorsAsFound", FactorsJson(record.FactorsAsFound)},
            {"FactorsAsLeft", FactorsJson(record.FactorsAsLeft)},
            {"PointsAsFound", pointsJson(record.AsFound)},
            {"PointsAsLeft", pointsJson(record.AsLeft)},
            {"Result", result},
            {"Certificate", certificate.Name},
            {"Files", files}};
}

QString CalibrationResultText(TRunEnd end, const QString& endMessage,
                              const QString& certificateError) {
    switch (end) {
    case TRunEnd::Succeeded:
        return certificateError.isEmpty()
                   ? QStringLiteral("completed")
                   : QStringLiteral("completed; certificate failed: ") + certificateError;
    case TRunEnd::Aborted:
        return QStringLiteral("aborted: ") + endMessage;
    case TRunEnd::Failed:
        break;
    }
    return QStringLiteral("failed: ") + endMessage;
}

} // namespace pyralo

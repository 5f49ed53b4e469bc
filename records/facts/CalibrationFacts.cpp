/*
 * Turns a finished calibration run into the station's event. RecordCalibrationEvents listens to
 * the run's signals, notes how the certificate went in a state shared by its handlers, and at the
 * end builds the result text and the payload from the run's record. The certificate signals have
 * to come before the run's end to count for that run.
 */
#include "CalibrationFacts.h"

#include <memory>

namespace pyralo {

namespace {

QJsonObject pointJson(const TCalibrationPoint& p) {
    return {{"Meter_uV", p.AgilentVoltage},
            {"Instrument_uV", p.PyraloVoltage},
            {"Counts", p.RawCounts}};
}

// One row per gain, the gain written as its factor: index 0 gives 1, index 3 gives 8.
QJsonArray pointsJson(const TCalibrationSet& set) {
    QJsonArray rows;
    for (size_t g = 0; g < PGACount; ++g)
        rows.append(QJsonObject{{"Gain", 1 << g},
                                {"Zero", pointJson(set[g].ZeroScale)},
                                {"FullScale", pointJson(set[g].FullScale)}});
    return rows;
}

// The hash is taken from the disk when the payload is built, so the file must still be there
// unchanged. One that cannot be read is listed with an empty hash.
QJsonObject fileJson(const TCertificateStep& step) {
    return {{"File", step.Path}, {"Sha256", FileSha256(step.Path)}};
}

} // namespace

QJsonObject CalibrationPayload(const TCalibrationRecord& record,
                               const TCertificateReport& certificate, const QString& result) {
    QJsonArray files;
    // Lists only the files whose step succeeded, in this fixed order, so a certificate made in
    // part still names what it did write.
    for (const TCertificateStep* step :
         {&certificate.Xlsx, &certificate.Pdf, &certificate.Json, &certificate.Dcc})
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

// A certificate error shows only for a run that succeeded. An aborted or failed run gives its own
// end message and drops the certificate's.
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

// The run is captured by reference and is also the context of each connection, so the handlers go
// when it does. A second call for the same run would connect them again and record each end twice.
void RecordCalibrationEvents(TCalibrationRun& run) {
    // Per run: whether its certificate was made (a maker's report may be an
    // earlier run's, or a later retry's), and why it failed.
    struct TCertificateOutcome {
        bool Attempted = false;
        QString Error;
    };
    // Shared by the three handlers and kept alive by them after this function returns.
    auto outcome = std::make_shared<TCertificateOutcome>();
    QObject::connect(&run, &TCalibrationRun::certificateMade, &run, [&run, outcome] {
        if (!run.ended())
            outcome->Attempted = true;
    });
    QObject::connect(&run, &TCalibrationRun::certificateFailed, &run,
                     [&run, outcome](const QString& message) {
                         if (run.ended())
                             return;
                         outcome->Attempted = true;
                         outcome->Error = message;
                     });
    // Without an attempt in this run an empty report is used, not the maker's last one. The
    // outcome is reset after recording, so the next run on the same object starts without this
    // one's error.
    QObject::connect(
        &run, &TCalibrationRun::finished, &run,
        [&run, outcome](TRunEnd end, const QString& message) {
            const ICalibrationCertificate* maker = run.certificateMaker();
            const TCertificateReport report =
                outcome->Attempted && maker ? maker->lastReport() : TCertificateReport{};
            RecordStationEvent(
                TEventKind::Calibration, RecordedInstrument(run.record().Instrument),
                CalibrationPayload(run.record(), report,
                                   CalibrationResultText(end, message, outcome->Error)));
            *outcome = {};
        });
}

} // namespace pyralo

#include "CliCommands.h"

#include "CliSensorCommands.h"
#include "CliText.h"
#include "LinkCommands.h"

#include "FirmwareCommands.h"
#include "FileParser.h"
#include "RawDownloadFile.h"
#include "RegistrationExport.h"
#include "dmComms.h"
#include "RecordFacts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace pyralo::cli {

namespace {

void printExportSummary(const TParser& parser, const QString& file, const TCliOptions& o, QTextStream& out,
                        const char* verb) {
    const auto& series = parser.MeasurementSeries();
    if (o.Json) {
        QJsonArray samples;
        for (const auto& s : series)
            samples.append(static_cast<qint64>(s.Samples().size()));
        PrintJson(out, {{"Registrations", static_cast<qint64>(series.size())}, {"Samples", samples}});
        return;
    }
    out << verb << ' ' << series.size() << " registrations into " << file << '\n';
}

void download(TCommsData& link, const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const QString file = o.Command.value(2);
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const TExportIdentity identity{textField(f.SerialNumber), IsoDateText(ClockDate2Date(c.CalibrationDate))};
    TRegistrations registrations;
    QStringList skipped;
    bool complete = false;
    QString failure;
    try {
        complete = link.DownloadRegistrations(registrations, &skipped);
    } catch (const EConnectionException& e) {
        failure = e.Message();
    }
    for (const QString& w : skipped)
        err << "warning: " << w << '\n';
    if (!complete) {
        // Cut off (a pulled cable, a silent or runaway instrument): keep what came
        // in a raw download beside the output, marked partial, and fail.
        if (failure.isEmpty())
            failure = skipped.value(skipped.size() - 1, QStringLiteral("The download did not reach its end."));
        if (!registrations.empty()) {
            TRawDownload raw{identity.PyraloSerial, identity.PyraloCalibrated, QDateTime::currentDateTimeUtc(),
                             std::move(registrations), true};
            const QString rawFile =
                UniqueDownloadFilePath(QFileInfo(file).absolutePath(), identity.PyraloSerial, raw.DownloadTime, true);
            try {
                SaveRawDownload(rawFile, raw);
                RecordStationEvent(TEventKind::Download, RecordedInstrument(f),
                                   DownloadPayload(rawFile, raw.Registrations, true));
                err << "The download was cut off; " << raw.Registrations.size()
                    << " registrations that came are saved in " << rawFile << '\n';
            } catch (const std::exception& e) {
                err << "The download was cut off, and what came could not be saved: " << e.what() << '\n';
            }
        }
        err.flush();
        throw EConnectionException(failure);
    }
    TParser parser;
    parser.DecodeBytes(std::move(registrations));
    for (const QString& w : parser.Warnings())
        err << "warning: " << w << '\n';
    err.flush();
    ExportData(parser, file, identity);
    RecordStationEvent(TEventKind::Download, RecordedInstrument(f),
                       DownloadPayload(file, parser, false));
    printExportSummary(parser, file, o, out, "Downloaded");
}

// Re-exports a saved download; no instrument needed.
void exportSaved(const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const QString source = o.Command.value(1);
    const QString file = o.Command.value(3);
    // --totals PER: the totals of the registrations follow them in the file.
    const std::optional<TTotalsPeriod> totals =
        o.Command.size() == 6 ? TotalsPeriodFromName(o.Command[5]) : std::nullopt;
    TRawDownload raw = LoadRawDownload(source);
    if (raw.Partial)
        err << "warning: " << source << " holds a download that was cut off; it ends where the download did\n";
    TParser parser;
    parser.DecodeBytes(std::move(raw.Registrations));
    for (const QString& w : parser.Warnings())
        err << "warning: " << w << '\n';
    err.flush();
    ExportData(parser, file, TExportIdentity{raw.SerialNumber, raw.CalibrationDate}, totals);
    printExportSummary(parser, file, o, out, "Exported");
}

} // namespace

void ValidateCliCommand(const TCliOptions& o) {
    if (IsFirmwareCommand(o))
        return ValidateFirmwareCommand(o);
    if (IsLinkCommand(o))
        return ValidateLinkCommand(o);
    const QStringList& c = o.Command;
    const QString& name = c.first();
    const bool ok =
        (name == QLatin1String("download") && c.size() == 3 && c[1] == QLatin1String("--out") &&
         !c[2].isEmpty()) ||
        (name == QLatin1String("export") && (c.size() == 4 || c.size() == 6) && !c[1].isEmpty() &&
         c[2] == QLatin1String("--out") && !c[3].isEmpty() &&
         (c.size() == 4 || (c[4] == QLatin1String("--totals") && TotalsPeriodFromName(c[5])))) ||
        (name == QLatin1String("doctor") && c.size() == 1) || IsSensorCommand(c);
    if (!ok)
        throw EUsageError("unknown command '" + c.join(' ').toStdString() + "'");
}

bool CommandNeedsInstrument(const TCliOptions& o) {
    const QString& name = o.Command.first();
    return name != QLatin1String("export") && name != QLatin1String("doctor");
}

void RunOfflineCommand(const TCliOptions& o, const TGlobalData& service, QTextStream& out,
                       QTextStream& err) {
    if (o.Command.first() == QLatin1String("export"))
        exportSaved(o, out, err);
    else
        RunDoctor(o, service, out);
}

void RunCliCommand(TCommsData& link, const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const QString& name = o.Command.first();
    if (IsLinkCommand(o))
        RunLinkCommand(link, o, out);
    else if (name == QLatin1String("download"))
        download(link, o, out, err);
    else if (IsSensorCommand(o.Command))
        RunSensorCommand(link, o, out);
    else
        throw EUsageError("unknown command '" + o.Command.join(' ').toStdString() + "'");
}

} // namespace pyralo::cli

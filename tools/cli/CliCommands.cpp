#include "CliCommands.h"
#include "WallClock.h"

#include "CliSensorCommands.h"

#include "CalibrationFactors.h"
#include "ClockRange.h"
#include "FirmwareCommands.h"
#include "FileParser.h"
#include "RawDownloadFile.h"
#include "RegistrationExport.h"
#include "dmComms.h"
#include "RecordFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace pyralo::cli {

namespace {

QString isoDate(TDateTime value) { return DateTimeText(value, false); }

QString isoDateTime(TDateTime value) {
    QString text = DateTimeText(value);
    if (!text.isEmpty())
        text[10] = QLatin1Char('T');
    return text;
}

// Instrument texts go to a terminal: an ESC or CR in them would steer it.
QString terminalText(const QString& text) {
    QString shown;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == '\\')
            shown += u == '\\' ? QStringLiteral("\\\\") : QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

void printJson(QTextStream& out, const QJsonObject& o) {
    out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
}

void identity(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const QString date = isoDate(ClockDate2Date(c.CalibrationDate));
    const double hw = f.HardwareVersion / 10.0;
    const double fw = f.FirmwareVersion / 10.0;
    RecordStationEvent(TEventKind::Connected, RecordedInstrument(f), ConnectedPayload(f, c));
    if (o.Json) {
        printJson(out, {{"SerialNumber", textField(f.SerialNumber)},
                        {"DeviceName", textField(f.DeviceName)},
                        {"HardwareVersion", hw},
                        {"FirmwareVersion", fw},
                        {"CalibrationDate", date}});
        return;
    }
    out << "Serial number:    " << terminalText(textField(f.SerialNumber)) << '\n'
        << "Device name:      " << terminalText(textField(f.DeviceName)) << '\n'
        << "Hardware version: " << QString::number(hw, 'f', 1) << '\n'
        << "Firmware version: " << QString::number(fw, 'f', 1) << '\n'
        << "Calibration date: " << date << '\n';
}

void clock(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const QStringList& c = o.Command;
    if (c.size() == 2 && c[1] == QLatin1String("get")) {
        const QString now = isoDateTime(link.GetPyraloTimeDate());
        if (o.Json)
            printJson(out, {{"Clock", now}});
        else
            out << now << '\n';
        return;
    }
    if (c.size() == 3 && c[1] == QLatin1String("set")) {
        // Setting it to the PC's time is the window's SYNC: how far it was off is recorded.
        const bool sync = c[2] == QLatin1String("now");
        const std::optional<TDateTime> before =
            sync ? std::optional(link.GetPyraloTimeDate()) : std::nullopt;
        const TDateTime value =
            sync ? QDateTimeToDateTime(WallClockNow()) : ParseClockArgument(c[2]);
        link.SetPyraloTimeDate(value);
        if (sync) {
            const TFactorySettings f = link.GetFactorySettings();
            const TDateTime after = link.GetPyraloTimeDate();
            RecordStationEvent(TEventKind::Connected, RecordedInstrument(f, after),
                               ConnectedPayload(f, link.GetCalibrationSettings(),
                                                TClockSync{*before, value, after}));
        }
        if (o.Json)
            printJson(out, {{"Clock", isoDateTime(value)}});
        return;
    }
    throw EUsageError("clock takes 'get' or 'set now|YYYY-MM-DDTHH:MM:SS'");
}

// Offset and span per gain from the "Calibrations" list of `calibration get --json`.
TAnalogInputCorrections correctionsFromJson(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1 cannot be read.").arg(file).toStdString());
    const QJsonArray list = QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("Calibrations")).toArray();
    if (list.size() != static_cast<int>(PGACount))
        throw std::runtime_error(
            QStringLiteral("%1 does not hold 7 gains under \"Calibrations\".").arg(file).toStdString());
    TAnalogInputCorrections corrections;
    for (size_t g = 0; g < PGACount; ++g) {
        const QJsonObject k = list[static_cast<int>(g)].toObject();
        const double offset = k.value(QLatin1String("Offset")).toDouble(NAN);
        const double span = k.value(QLatin1String("Span")).toDouble(NAN);
        const auto fits = [](double v) { return std::isfinite(v) && v == std::trunc(v) && v >= INT32_MIN && v <= INT32_MAX; };
        if (!fits(offset) || !fits(span))
            throw std::runtime_error(
                QStringLiteral("%1: gain %2 needs whole numbers Offset and Span.").arg(file).arg(1 << g).toStdString());
        corrections[g] = {static_cast<int32_t>(offset), static_cast<int32_t>(span)};
    }
    return corrections;
}

void calibration(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const QString action = o.Command.value(1);
    // The page's "default corrections" + "store corrections", and "store
    // corrections" after editing what "load corrections" read. The record's
    // version and date go back as read; a span of 0 is never sent.
    if (action == QLatin1String("defaults") || action == QLatin1String("store")) {
        TCalibrationSettings c = link.GetCalibrationSettings();
        c.Calibrations = action == QLatin1String("defaults") ? defaultCalFactors() : correctionsFromJson(o.Command.value(2));
        if (const std::string refused = unsendableFactors(c.Calibrations); !refused.empty())
            throw std::runtime_error("The corrections were not stored. " + refused);
        link.SetCalibrationSettings(c);
        out << "Corrections stored.\n";
        return;
    }
    if (o.Command.size() != 2 || action != QLatin1String("get"))
        throw EUsageError("calibration takes 'get', 'defaults' or 'store FILE'");
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const QString date = isoDate(ClockDate2Date(c.CalibrationDate));
    if (o.Json) {
        QJsonArray list;
        for (const auto& k : c.Calibrations)
            list.append(QJsonObject{{"Offset", static_cast<qint64>(k.Offset)}, {"Span", static_cast<qint64>(k.Span)}});
        printJson(out, {{"RecordVersion", c.RecordVersion}, {"CalibrationDate", date}, {"Calibrations", list}});
        return;
    }
    out << "Record version:   " << c.RecordVersion << '\n' << "Calibration date: " << date << '\n';
    for (int g = 0; g < 7; ++g) {
        const auto& k = c.Calibrations[static_cast<size_t>(g)];
        out << QStringLiteral("Gain %1x").arg(1 << g, -3) << "  offset " << k.Offset << "  span " << k.Span
            << '\n';
    }
}

void printExportSummary(const TParser& parser, const QString& file, const TCliOptions& o, QTextStream& out,
                        const char* verb) {
    const auto& series = parser.MeasurementSeries();
    if (o.Json) {
        QJsonArray samples;
        for (const auto& s : series)
            samples.append(static_cast<qint64>(s.Samples().size()));
        printJson(out, {{"Registrations", static_cast<qint64>(series.size())}, {"Samples", samples}});
        return;
    }
    out << verb << ' ' << series.size() << " registrations into " << file << '\n';
}

void download(TCommsData& link, const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const QString file = o.Command.value(2);
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const TExportIdentity identity{textField(f.SerialNumber), isoDate(ClockDate2Date(c.CalibrationDate))};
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
    TRawDownload raw = LoadRawDownload(source);
    if (raw.Partial)
        err << "warning: " << source << " holds a download that was cut off; it ends where the download did\n";
    TParser parser;
    parser.DecodeBytes(std::move(raw.Registrations));
    for (const QString& w : parser.Warnings())
        err << "warning: " << w << '\n';
    err.flush();
    ExportData(parser, file, TExportIdentity{raw.SerialNumber, raw.CalibrationDate});
    printExportSummary(parser, file, o, out, "Exported");
}

} // namespace

double ParseClockArgument(const QString& text) {
    // Parsed as plain calendar fields: the instrument's clock has no zone.
    const std::optional<TDateTime> value = DateTimeFromText(text);
    if (!value || !ClockCanHold(*value))
        throw EUsageError("expected a time as YYYY-MM-DDTHH:MM:SS with a year from " +
                          std::to_string(MinClockYear) + " to " + std::to_string(MaxClockYear) + ", got '" +
                          text.toStdString() + "'");
    return *value;
}

void ValidateCliCommand(const TCliOptions& o) {
    if (IsFirmwareCommand(o))
        return ValidateFirmwareCommand(o);
    const QStringList& c = o.Command;
    const QString& name = c.first();
    const bool ok = (name == QLatin1String("identity") && c.size() == 1) ||
                    (name == QLatin1String("clock") && c.size() == 2 && c[1] == QLatin1String("get")) ||
                    (name == QLatin1String("clock") && c.size() == 3 && c[1] == QLatin1String("set")) ||
                    (name == QLatin1String("calibration") && c.size() == 2 &&
                     (c[1] == QLatin1String("get") || c[1] == QLatin1String("defaults"))) ||
                    (name == QLatin1String("calibration") && c.size() == 3 && c[1] == QLatin1String("store") &&
                     !c[2].isEmpty()) ||
                    (name == QLatin1String("download") && c.size() == 3 && c[1] == QLatin1String("--out") &&
                     !c[2].isEmpty()) ||
                    (name == QLatin1String("export") && c.size() == 4 && !c[1].isEmpty() &&
                     c[2] == QLatin1String("--out") && !c[3].isEmpty()) ||
                    (name == QLatin1String("doctor") && c.size() == 1) ||
                    IsSensorCommand(c);
    if (!ok)
        throw EUsageError("unknown command '" + c.join(' ').toStdString() + "'");
    if (name == QLatin1String("clock") && c.size() == 3 && c[2] != QLatin1String("now"))
        ParseClockArgument(c[2]);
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
    if (name == QLatin1String("identity") && o.Command.size() == 1)
        identity(link, o, out);
    else if (name == QLatin1String("clock"))
        clock(link, o, out);
    else if (name == QLatin1String("calibration"))
        calibration(link, o, out);
    else if (name == QLatin1String("download"))
        download(link, o, out, err);
    else if (IsSensorCommand(o.Command))
        RunSensorCommand(link, o, out);
    else
        throw EUsageError("unknown command '" + o.Command.join(' ').toStdString() + "'");
}

} // namespace pyralo::cli

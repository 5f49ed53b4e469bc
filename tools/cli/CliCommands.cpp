#include "CliCommands.h"
#include "WallClock.h"

#include "FileParser.h"
#include "RegistrationExport.h"
#include "dmComms.h"

#include <QDateTime>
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

void printJson(QTextStream& out, const QJsonObject& o) {
    out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
}

void identity(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const QString date = isoDate(ClockDate2Date(c.CalibrationDate));
    const double hw = f.HardwareVersion / 10.0;
    const double fw = f.FirmwareVersion / 10.0;
    if (o.Json) {
        printJson(out, {{"SerialNumber", textField(f.SerialNumber)},
                        {"DeviceName", textField(f.DeviceName)},
                        {"HardwareVersion", hw},
                        {"FirmwareVersion", fw},
                        {"CalibrationDate", date}});
        return;
    }
    out << "Serial number:    " << textField(f.SerialNumber) << '\n'
        << "Device name:      " << textField(f.DeviceName) << '\n'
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
        const TDateTime value = c[2] == QLatin1String("now")
                                    ? QDateTimeToDateTime(WallClockNow())
                                    : ParseClockArgument(c[2]);
        link.SetPyraloTimeDate(value);
        if (o.Json)
            printJson(out, {{"Clock", isoDateTime(value)}});
        return;
    }
    throw EUsageError("clock takes 'get' or 'set now|YYYY-MM-DDTHH:MM:SS'");
}

void calibration(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    if (o.Command.size() != 2 || o.Command[1] != QLatin1String("get"))
        throw EUsageError("calibration takes 'get'");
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

void download(TCommsData& link, const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const QString file = o.Command.value(2);
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    TRegistrations registrations;
    QStringList skipped;
    link.DownloadRegistrations(registrations, &skipped);
    TParser parser;
    parser.DecodeBytes(std::move(registrations));
    for (const QString& w : skipped + parser.Warnings())
        err << "warning: " << w << '\n';
    err.flush();
    ExportData(parser, file,
               TExportIdentity{textField(f.SerialNumber), isoDate(ClockDate2Date(c.CalibrationDate))});
    const auto& series = parser.MeasurementSeries();
    if (o.Json) {
        QJsonArray samples;
        for (const auto& s : series)
            samples.append(static_cast<qint64>(s.Samples().size()));
        printJson(out, {{"Registrations", static_cast<qint64>(series.size())}, {"Samples", samples}});
        return;
    }
    out << "Downloaded " << series.size() << " registrations into " << file << '\n';
}

} // namespace

double ParseClockArgument(const QString& text) {
    const std::optional<TDateTime> value = DateTimeFromText(text);
    if (!value)
        throw EUsageError("expected a time as YYYY-MM-DDTHH:MM:SS, got '" + text.toStdString() + "'");
    return *value;
}

void ValidateCliCommand(const TCliOptions& o) {
    const QStringList& c = o.Command;
    const QString& name = c.first();
    const bool ok = (name == QLatin1String("identity") && c.size() == 1) ||
                    (name == QLatin1String("clock") && c.size() == 2 && c[1] == QLatin1String("get")) ||
                    (name == QLatin1String("clock") && c.size() == 3 && c[1] == QLatin1String("set")) ||
                    (name == QLatin1String("calibration") && c.size() == 2 && c[1] == QLatin1String("get")) ||
                    (name == QLatin1String("download") && c.size() == 3 && c[1] == QLatin1String("--out") &&
                     !c[2].isEmpty());
    if (!ok)
        throw EUsageError("unknown command '" + c.join(' ').toStdString() + "'");
    if (name == QLatin1String("clock") && c.size() == 3 && c[2] != QLatin1String("now"))
        ParseClockArgument(c[2]);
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
    else
        throw EUsageError("unknown command '" + o.Command.join(' ').toStdString() + "'");
}

} // namespace pyralo::cli

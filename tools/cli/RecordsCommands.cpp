/*
 * Parses and runs the history, due, drift, records status and records push commands. parseArgs
 * turns the words into one TRecordsArgs, and RunRecordsCommand then reads the administrator's
 * settings, opens the local records and passes control to the function for that verb. The reading
 * verbs print either one line of JSON or plain text. Syntax errors leave as EUsageError before the
 * records are opened, while an ERecordsError raised later becomes a message on err and exit status
 * 1. IsRecordsCommand has to be asked first, since the parser does not check the first word
 * against the known verbs.
 */
#include "RecordsCommands.h"

#include "CalibrationDrift.h"
#include "CalibrationDue.h"
#include "dmGlobalData.h"
#include "EventSummary.h"
#include "LabDatabase.h"
#include "LocalRecords.h"
#include "RecordsPusher.h"
#include "RecordsSchema.h"
#include "RecordsSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cstdio>

namespace pyralo::cli {

namespace {

// One parsed command line for whichever verb was given; fields that a verb does not take keep
// their defaults. An empty Serial and a null Since are what history passes on when the command
// line gave neither.
struct TRecordsArgs {
    // The second word for 'records status' and 'records push', the first word otherwise.
    QString Verb; // history, due, drift, status, push
    QString Serial;
    QDateTime Since;
    QList<TEventKind> Kinds; // history: empty for every kind
    int WithinDays = 0;
    bool Json = false;
};

// Tries the day form first and the full form second. '2024-03-05' gives 2024-03-05 00:00 UTC,
// whereas '2024-03-05T06:30:00' does not match the day pattern as a whole, so day is invalid and
// the second parser decides.
QDateTime parseSince(const QString& text) {
    // A day is taken from its start in UTC, the zone the records keep.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        return QDateTime(day, QTime(0, 0), Qt::UTC);
    const std::optional<QDateTime> t = PlainDateTimeFromText(text, false, Qt::UTC);
    if (!t)
        throw EUsageError("--since takes YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (UTC), got '" +
                          text.toStdString() + "'");
    return *t;
}

// Needs a non-empty Command, because takeFirst on an empty list is undefined. Options are accepted
// per verb, so --since after due ends in the unknown argument error; status and push take nothing
// but --json.
TRecordsArgs parseArgs(const TCliOptions& o) {
    TRecordsArgs a;
    a.Json = o.Json;
    QStringList c = o.Command;
    a.Verb = c.takeFirst();
    if (a.Verb == QLatin1String("records")) {
        // The empty test comes first so that first() is not called on an empty list when the line
        // is just 'records'.
        if (c.isEmpty() ||
            (c.first() != QLatin1String("status") && c.first() != QLatin1String("push")))
            throw EUsageError("records takes 'status' or 'push'");
        a.Verb = c.takeFirst();
    }
    for (qsizetype i = 0; i < c.size(); ++i) {
        const QString& arg = c[i];
        // Takes the word after the current option and moves i onto it, so the loop does not read
        // the value again as an argument. A value may begin with a dash; it is up to each option
        // to judge it.
        const auto value = [&](const char* option) {
            if (i + 1 >= c.size())
                throw EUsageError(std::string(option) + " needs a value");
            return c[++i];
        };
        if (arg == QLatin1String("--json")) {
            a.Json = true;
        } else if (a.Verb == QLatin1String("history") && arg == QLatin1String("--since")) {
            a.Since = parseSince(value("--since"));
        } else if (a.Verb == QLatin1String("history") && arg == QLatin1String("--kind")) {
            const QString name = value("--kind");
            const std::optional<TEventKind> kind = EventKindFromName(name);
            if (!kind) {
                // The list in the message is built from AllEventKinds, so a kind added there
                // appears here without a change.
                QStringList names;
                for (TEventKind k : AllEventKinds())
                    names << QLatin1Char('\'') + EventKindName(k) + QLatin1Char('\'');
                throw EUsageError("--kind takes one of " +
                                  names.join(QStringLiteral(", ")).toStdString() + ", got '" +
                                  name.toStdString() + "'");
            }
            // A repeated --kind adds to the list, while a repeated --since or --within replaces
            // the earlier value.
            a.Kinds.append(*kind);
        } else if (a.Verb == QLatin1String("due") && arg == QLatin1String("--within")) {
            bool ok = false;
            a.WithinDays = value("--within").toInt(&ok);
            // 'soon' and '7.5' leave ok false, and '-1' converts but falls below the range; all
            // three get the same message.
            if (!ok || a.WithinDays < 0 || a.WithinDays > 36500)
                throw EUsageError("--within takes a number of days from 0 to 36500");
        } else if ((a.Verb == QLatin1String("history") || a.Verb == QLatin1String("drift")) &&
                   a.Serial.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            // Only the first free word lands here: in 'history 123 456' Serial is already set when
            // 456 arrives, so 456 ends in the error below.
            a.Serial = arg;
        } else {
            throw EUsageError("unknown argument '" + arg.toStdString() + "' for " +
                              a.Verb.toStdString());
        }
    }
    if (a.Verb == QLatin1String("drift") && a.Serial.isEmpty())
        throw EUsageError("drift needs the instrument's serial number");
    return a;
}

// Writes the whole value on one line, so that a script can read it line by line. The argument must
// be an array or an object; toObject would turn a plain number or string into an empty object.
void printJson(QTextStream& out, const QJsonValue& v) {
    out << (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
               .toJson(QJsonDocument::Compact)
        << '\n';
}

// The JSON form of one event, with the time as UTC text. An event without an instrument clock gets
// null there rather than an empty string, so the key is present in every object.
QJsonObject eventJson(const TRecordEvent& e) {
    return {{"Id", e.Id},
            {"Station", e.Station},
            {"User", e.User},
            {"Time", UtcText(e.PcTime)},
            {"InstrumentClock",
             e.InstrumentClock.isEmpty() ? QJsonValue() : QJsonValue(e.InstrumentClock)},
            {"Serial", e.Serial},
            {"DeviceName", e.DeviceName},
            {"Kind", EventKindName(e.Kind)},
            {"Payload", e.Payload}};
}

QString dateText(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

void history(const TRecordsArgs& a, TLocalRecords& records, QTextStream& out) {
    // The query narrows by serial and time only; the kinds are sorted out afterwards on the
    // result, which keeps the order History returned.
    std::vector<TRecordEvent> events = records.History({a.Serial, a.Since, 0});
    if (!a.Kinds.isEmpty())
        std::erase_if(events, [&](const TRecordEvent& e) { return !a.Kinds.contains(e.Kind); });
    if (a.Json) {
        QJsonArray list;
        for (const auto& e : events)
            list.append(eventJson(e));
        printJson(out, list);
        return;
    }
    for (const auto& e : events)
        out << UtcText(e.PcTime) << '\t' << e.Serial << '\t' << EventKindName(e.Kind) << '\t'
            << e.User << '@' << e.Station << '\t' << EventSummary(e) << '\n';
}

void due(const TRecordsArgs& a, TLocalRecords& records, const TRecordsSettings& settings,
         QTextStream& out) {
    // The local day, read once, so that the selection and the due text of each row refer to the
    // same date even when midnight passes in between.
    const QDate today = QDate::currentDate();
    const auto list = InstrumentsDue(records.LastCalibrations(), settings.CalibrationIntervalMonths,
                                     today, a.WithinDays);
    if (a.Json) {
        QJsonArray rows;
        for (const auto& d : list)
            rows.append(QJsonObject{
                {"Serial", d.Serial},
                {"DeviceName", d.DeviceName},
                {"Calibrated",
                 d.Calibrated.isValid() ? QJsonValue(dateText(d.Calibrated)) : QJsonValue()},
                {"Due", d.Due.isValid() ? QJsonValue(dateText(d.Due)) : QJsonValue()}});
        printJson(out, QJsonObject{{"IntervalMonths", settings.CalibrationIntervalMonths},
                                   {"Instruments", rows}});
        return;
    }
    // A device without a valid calibration date still gets its tab, with an empty third field, so
    // the due state stays in the fourth.
    for (const auto& d : list)
        out << d.Serial << '\t' << d.DeviceName << '\t'
            << (d.Calibrated.isValid() ? QStringLiteral("calibrated ") + dateText(d.Calibrated)
                                       : QString())
            << '\t' << DueStateText(d, today) << '\n';
}

QJsonArray driftPointsJson(const std::vector<TDriftPoint>& points) {
    QJsonArray list;
    for (const TDriftPoint& p : points)
        list.append(QJsonObject{{"Time", UtcText(p.When)}, {"Offset", p.Offset}, {"Span", p.Span}});
    return list;
}

// One line per calibration and gain: the factors it found and those it left
// (a dash where it stored none).
void drift(const TRecordsArgs& a, TLocalRecords& records, QTextStream& out) {
    const std::vector<TGainDrift> gains = CalibrationDrift(records.CalibrationEvents(a.Serial));
    if (a.Json) {
        QJsonArray list;
        for (const TGainDrift& g : gains)
            list.append(QJsonObject{{"Gain", g.Gain},
                                    {"AsFound", driftPointsJson(g.AsFound)},
                                    {"AsLeft", driftPointsJson(g.AsLeft)}});
        printJson(out, QJsonObject{{"Serial", a.Serial}, {"Gains", list}});
        return;
    }
    // The %1 form of arg writes '.' as the decimal point whatever the locale. The text is never
    // empty, which lets an empty string stand for a missing set below.
    const auto factors = [](const TDriftPoint& p) {
        return QStringLiteral("offset %1 span %2").arg(p.Offset).arg(p.Span);
    };
    for (const TGainDrift& g : gains) {
        // A calibration's two sets share its time; a missing set is a dash.
        QMap<QDateTime, std::pair<QString, QString>> lines;
        // The map's operator[] creates a pair of empty strings for a new time, so a time that
        // occurs only in AsFound keeps an empty second half, and one only in AsLeft an empty first
        // half.
        for (const TDriftPoint& p : g.AsFound)
            lines[p.When].first = factors(p);
        for (const TDriftPoint& p : g.AsLeft)
            lines[p.When].second = factors(p);
        const auto shown = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
        // QMap runs in ascending key order, so the lines come out by time whatever the order of
        // the points.
        for (auto i = lines.cbegin(); i != lines.cend(); ++i)
            out << UtcText(i.key()) << '\t' << g.Gain << "x\tfound " << shown(i->first) << "\tleft "
                << shown(i->second) << '\n';
    }
}

// Whether the lab database answers, and its schema version; nothing is sent.
struct TLabState {
    bool Reachable = false;
    int SchemaVersion = 0;
    QString Problem;
};

// Tries the connection and keeps a failure as text instead of letting it out, so that status can
// still report the local records when the lab database is down. With no database named it returns
// at once, with Reachable false and Problem empty.
TLabState labState(const TRecordsSettings& settings) {
    TLabState s;
    if (settings.Database.isEmpty())
        return s;
    try {
        TLabDatabase lab(settings.Database);
        s.Reachable = true;
        s.SchemaVersion = lab.SchemaVersion();
    } catch (const ERecordsError& e) {
        s.Problem = e.Message();
    }
    return s;
}

void status(const TRecordsArgs& a, TLocalRecords& records, const TRecordsSettings& settings,
            QTextStream& out) {
    const std::optional<QDateTime> lastPush = records.LastPush();
    // The report names the database by this log form and does not print the setting itself.
    const QString lab = ConnectionTextForLog(settings.Database);
    const TLabState labNow = labState(settings);
    // LabReachable is false both when no database is named and when the connection fails; in the
    // second case LabProblem carries the message. Values that do not apply are null, so the set of
    // keys stays the same.
    if (a.Json) {
        printJson(out,
                  QJsonObject{
                      {"Path", records.Path()},
                      {"Events", records.Count()},
                      {"Pending", records.PendingCount()},
                      {"LastPush", lastPush ? QJsonValue(UtcText(*lastPush)) : QJsonValue()},
                      {"LabDatabase", lab.isEmpty() ? QJsonValue() : QJsonValue(lab)},
                      {"LabReachable", labNow.Reachable},
                      {"LabSchemaVersion",
                       labNow.Reachable ? QJsonValue(labNow.SchemaVersion) : QJsonValue()},
                      {"LabProblem",
                       labNow.Problem.isEmpty() ? QJsonValue() : QJsonValue(labNow.Problem)},
                      {"LocalSchemaVersion", records.SchemaVersion()},
                      {"KnownSchemaVersion", KnownSchemaVersion(TRecordsEngine::SQLite)},
                      {"CalibrationIntervalMonths", settings.CalibrationIntervalMonths},
                      {"SettingsProblem",
                       settings.Problem.isEmpty() ? QJsonValue() : QJsonValue(settings.Problem)}});
        return;
    }
    out << "Records:         " << records.Path() << '\n'
        << "Events:          " << records.Count() << '\n'
        << "Not yet pushed:  " << records.PendingCount() << '\n'
        << "Last push:       " << (lastPush ? UtcText(*lastPush) : QStringLiteral("never")) << '\n'
        << "Lab database:    "
        << (lab.isEmpty() ? QStringLiteral("none (local records only)") : lab) << '\n';
    // Left out when there is no lab database, since the line above has already said so.
    if (!lab.isEmpty())
        out << "Lab reachable:   "
            << (labNow.Reachable
                    ? QStringLiteral("yes, schema version %1").arg(labNow.SchemaVersion)
                    : QStringLiteral("no: ") + labNow.Problem)
            << '\n';
    out << "Schema version:  " << records.SchemaVersion() << " (this program knows "
        << KnownSchemaVersion(TRecordsEngine::SQLite) << ")\n"
        << "Calibration interval: " << settings.CalibrationIntervalMonths << " months\n";
    if (!settings.Problem.isEmpty())
        out << "Settings:        " << settings.Problem << '\n';
}

// Sends the pending events to the lab database. A missing database setting is reported here with
// status 1; a failed connection or transfer that throws ERecordsError is left to the handler in
// RunRecordsCommand.
int push(TLocalRecords& records, const TRecordsSettings& settings, QTextStream& out,
         QTextStream& err) {
    if (settings.Database.isEmpty()) {
        err << "No lab database is named in [Records] Database of the administrator's PYRALO.ini"
            << (settings.Problem.isEmpty() ? QString()
                                           : QStringLiteral(" (%1)").arg(settings.Problem))
            << ".\n";
        return 1;
    }
    TLabDatabase lab(settings.Database);
    const qint64 sent = PushPendingEvents(records, lab);
    // The second number is read back from the records after the push, not worked out from the
    // count sent.
    out << "Pushed " << sent << " events to the lab database; " << records.PendingCount()
        << " not yet pushed.\n";
    return 0;
}

} // namespace

// value(0) gives an empty string for an empty command, so this may be asked of any command line.
bool IsRecordsCommand(const TCliOptions& o) {
    const QString name = o.Command.value(0);
    return name == QLatin1String("history") || name == QLatin1String("due") ||
           name == QLatin1String("drift") || name == QLatin1String("records");
}

// Parses and drops the result: only the EUsageError matters, and neither the settings nor the
// records are touched.
void ValidateRecordsCommand(const TCliOptions& o) {
    parseArgs(o);
}

int RunRecordsCommand(const TCliOptions& o, const TGlobalData& service, QTextStream& out,
                      QTextStream& err) {
    // Stands outside the try block so that a usage error reaches the caller instead of becoming
    // exit status 1.
    const TRecordsArgs a = parseArgs(o);
    try {
        // Both the settings and the records are opened for every verb, inside the try block, so an
        // ERecordsError from either ends in the message below.
        const TRecordsSettings settings =
            ReadRecordsSettings(service.ServiceFileName(), service.TrustedOwner());
        TLocalRecords records;
        if (a.Verb == QLatin1String("history"))
            history(a, records, out);
        else if (a.Verb == QLatin1String("due"))
            due(a, records, settings, out);
        else if (a.Verb == QLatin1String("drift"))
            drift(a, records, out);
        else if (a.Verb == QLatin1String("push"))
            return push(records, settings, out, err);
        else
            status(a, records, settings, out);
        out.flush();
        return 0;
    } catch (const ERecordsError& e) {
        // What was already written goes out before the message, so the two keep their order when
        // both streams share a terminal.
        out.flush();
        err << e.Message() << '\n';
        return 1;
    }
}

} // namespace pyralo::cli

/*
 * Carries out the link commands: each handler sends its requests over an open TCommsData and
 * prints text or JSON. RunLinkCommandLine is the whole path: it validates the words, asks the
 * service gate, opens the link, dispatches through RunLinkCommand and turns exceptions into an
 * exit status. Arguments are checked before the port is opened, so a mistyped command costs no
 * traffic. Reading the identity and setting the clock to "now" also record a Connected event.
 */
#include "LinkCommands.h"

#include "ConnectedFacts.h"

#include "CalibrationFactors.h"
#include "CliText.h"
#include "ClockRange.h"
#include "dmComms.h"
#include "MemoryFill.h"
#include "LinkReports.h"
#include "OpenLink.h"
#include "ServiceGate.h"
#include "WallClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace pyralo::cli {

namespace {

// Both reads come first, so a link failure throws before an event is recorded or anything is
// printed.
void identity(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    RecordStationEvent(TEventKind::Connected, RecordedInstrument(f), ConnectedPayload(f, c));
    out << QString::fromUtf8(IdentityReport(f, c, o.Json));
}

// "get" prints the instrument's clock. "set" sends the PC's time or the given one and, without
// --json, prints nothing. A given time is sent without recording an event.
void clock(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const QStringList& c = o.Command;
    if (c.size() == 2 && c[1] == QLatin1String("get")) {
        out << QString::fromUtf8(ClockReport(link.GetPyraloTimeDate(), o.Json));
        return;
    }
    if (c.size() == 3 && c[1] == QLatin1String("set")) {
        // Setting it to the PC's time is the window's SYNC: how far it was off is recorded.
        const bool sync = c[2] == QLatin1String("now");
        // Read before the PC's time is taken, so the wait for this answer does not make the value
        // sent below out of date.
        const std::optional<TDateTime> before =
            sync ? std::optional(link.GetPyraloTimeDate()) : std::nullopt;
        const TDateTime value =
            sync ? QDateTimeToDateTime(WallClockNow()) : ParseClockArgument(c[2]);
        link.SetPyraloTimeDate(value);
        if (sync) {
            // RunQuickLinkCommand's path sends the same requests in the same order: clock, set,
            // factory settings, clock, calibration. Keep the two in step. Reading the clock
            // straight after the factory settings also keeps the calibration request out of the
            // measured difference.
            const TFactorySettings f = link.GetFactorySettings();
            const TDateTime after = link.GetPyraloTimeDate();
            RecordStationEvent(TEventKind::Connected, RecordedInstrument(f, after),
                               ConnectedPayload(f, link.GetCalibrationSettings(),
                                                TClockSync{*before, value, after}));
        }
        // Reports the value that was sent, not one read back.
        if (o.Json)
            out << QString::fromUtf8(ClockReport(value, true));
        return;
    }
    throw EUsageError("clock takes 'get' or 'set now|YYYY-MM-DDTHH:MM:SS'");
}

// The window's memory bar: what the instrument holds, against the nominal capacity
// (the instrument does not report its own).
void memory(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const uint32_t filled = link.GetFilledBytes();
    if (o.Json) {
        // The casts pick a QJsonValue constructor: it has none for uint32_t, and the conversion
        // would be ambiguous.
        PrintJson(out, {{"FilledBytes", static_cast<qint64>(filled)},
                        {"NominalCapacityBytes", static_cast<qint64>(NominalMemoryBytes)},
                        {"Permille", MemoryFillPermille(filled)}});
        return;
    }
    out << "Memory: " << MemoryFillText(filled) << '\n';
}

// Offset and span per gain from the "Calibrations" list of `calibration get --json`.
TAnalogInputCorrections correctionsFromJson(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1 cannot be read.").arg(file).toStdString());
    // Text that is not JSON, a missing key and a value of another type all come out of this chain
    // as an empty array, so the size check below catches them too.
    const QJsonArray list = QJsonDocument::fromJson(f.readAll())
                                .object()
                                .value(QLatin1String("Calibrations"))
                                .toArray();
    if (list.size() != static_cast<int>(PGACount))
        throw std::runtime_error(QStringLiteral("%1 does not hold 7 gains under \"Calibrations\".")
                                     .arg(file)
                                     .toStdString());
    TAnalogInputCorrections corrections;
    for (size_t g = 0; g < PGACount; ++g) {
        const QJsonObject k = list[static_cast<int>(g)].toObject();
        // NAN stands for a missing or non-numeric value, which fits() then rejects. The usual
        // default of 0 would pass as a real correction.
        const double offset = k.value(QLatin1String("Offset")).toDouble(NAN);
        const double span = k.value(QLatin1String("Span")).toDouble(NAN);
        // The range is tested before the casts below, since converting a double outside int32_t is
        // undefined. 12.5 fails the whole-number test and 2147483648 the range test, while
        // -2147483648 passes.
        const auto fits = [](double v) {
            return std::isfinite(v) && v == std::trunc(v) && v >= INT32_MIN && v <= INT32_MAX;
        };
        if (!fits(offset) || !fits(span))
            throw std::runtime_error(
                QStringLiteral("%1: gain %2 needs whole numbers Offset and Span.")
                    .arg(file)
                    .arg(1 << g)
                    .toStdString());
        corrections[g] = {static_cast<int32_t>(offset), static_cast<int32_t>(span)};
    }
    return corrections;
}

// "defaults" and "store" do not check their word count here; IsValidLinkCommandLine does that
// beforehand.
void calibration(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const QString action = o.Command.value(1);
    // The page's "default corrections" + "store corrections", and "store
    // corrections" after editing what "load corrections" read. The record's
    // version and date go back as read; a span of 0 is never sent.
    if (action == QLatin1String("defaults") || action == QLatin1String("store")) {
        // The instrument takes the record as a whole, so it is read first and its factors alone
        // are replaced. A bad file or a refused factor throws before SetCalibrationSettings,
        // leaving the stored record as it was.
        TCalibrationSettings c = link.GetCalibrationSettings();
        c.Calibrations = action == QLatin1String("defaults")
                             ? defaultCalFactors()
                             : correctionsFromJson(o.Command.value(2));
        if (const std::string refused = unsendableFactors(c.Calibrations); !refused.empty())
            throw std::runtime_error("The corrections were not stored. " + refused);
        link.SetCalibrationSettings(c);
        out << "Corrections stored.\n";
        return;
    }
    if (o.Command.size() != 2 || action != QLatin1String("get"))
        throw EUsageError("calibration takes 'get', 'defaults' or 'store FILE'");
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const QString date = IsoDateText(ClockDate2Date(c.CalibrationDate));
    if (o.Json) {
        // Key names and order must match what correctionsFromJson reads, so that this output can
        // be edited and stored again. An entry carries no gain number; its position tells which
        // gain it belongs to.
        QJsonArray list;
        for (const auto& k : c.Calibrations)
            list.append(QJsonObject{{"Offset", static_cast<qint64>(k.Offset)},
                                    {"Span", static_cast<qint64>(k.Span)}});
        PrintJson(out, {{"RecordVersion", c.RecordVersion},
                        {"CalibrationDate", date},
                        {"Calibrations", list}});
        return;
    }
    out << "Record version:   " << c.RecordVersion << '\n' << "Calibration date: " << date << '\n';
    // Index g stands for gain 1 << g: index 0 is gain 1, index 3 is gain 8 and index 6 is gain 64.
    for (int g = 0; g < 7; ++g) {
        const auto& k = c.Calibrations[static_cast<size_t>(g)];
        out << QStringLiteral("Gain %1x").arg(1 << g, -3) << "  offset " << k.Offset << "  span "
            << k.Span << '\n';
    }
}

} // namespace

// Text that does not parse and a year the clock cannot hold get the same message, which names the
// form and the allowed years.
double ParseClockArgument(const QString& text) {
    // Parsed as plain calendar fields: the instrument's clock has no zone.
    const std::optional<TDateTime> value = DateTimeFromText(text);
    if (!value || !ClockCanHold(*value))
        throw EUsageError("expected a time as YYYY-MM-DDTHH:MM:SS with a year from " +
                          std::to_string(MinClockYear) + " to " + std::to_string(MaxClockYear) +
                          ", got '" + text.toStdString() + "'");
    return *value;
}

bool IsLinkCommand(const TCliOptions& o) {
    const QString name = o.Command.value(0);
    return name == QLatin1String("identity") || name == QLatin1String("clock") ||
           name == QLatin1String("calibration") || name == QLatin1String("memory");
}

// Any third word is accepted after "clock set"; ValidateLinkCommand looks at the time itself. A
// file name for "store" must not be empty.
bool IsValidLinkCommandLine(const QStringList& c) {
    const QString name = c.value(0);
    return (name == QLatin1String("identity") && c.size() == 1) ||
           (name == QLatin1String("memory") && c.size() == 1) ||
           (name == QLatin1String("clock") && c.size() == 2 && c[1] == QLatin1String("get")) ||
           (name == QLatin1String("clock") && c.size() == 3 && c[1] == QLatin1String("set")) ||
           (name == QLatin1String("calibration") && c.size() == 2 &&
            (c[1] == QLatin1String("get") || c[1] == QLatin1String("defaults"))) ||
           (name == QLatin1String("calibration") && c.size() == 3 &&
            c[1] == QLatin1String("store") && !c[2].isEmpty());
}

void ValidateLinkCommand(const TCliOptions& o) {
    const QStringList& c = o.Command;
    if (!IsValidLinkCommandLine(c))
        throw EUsageError("unknown command '" + c.join(' ').toStdString() + "'");
    // Parsed only to have a bad time refused early; clock() parses it again when it runs.
    if (c.first() == QLatin1String("clock") && c.size() == 3 && c[2] != QLatin1String("now"))
        ParseClockArgument(c[2]);
}

// Command must not be empty. The word count is tested here for identity and memory because their
// handlers never look at the arguments; clock and calibration throw usage errors of their own.
void RunLinkCommand(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const QString& name = o.Command.first();
    if (name == QLatin1String("identity") && o.Command.size() == 1)
        identity(link, o, out);
    else if (name == QLatin1String("clock"))
        clock(link, o, out);
    else if (name == QLatin1String("calibration"))
        calibration(link, o, out);
    else if (name == QLatin1String("memory") && o.Command.size() == 1)
        memory(link, o, out);
    else
        throw EUsageError("unknown command '" + o.Command.join(' ').toStdString() + "'");
}

// Validation has its own try block, so a usage error is reported before the service gate is asked.
// The handlers after the second block are tried in order, so std::exception has to stay last.
int RunLinkCommandLine(const TCliOptions& options, const TGlobalData& service, QTextStream& out,
                       QTextStream& err) {
    try {
        ValidateLinkCommand(options);
    } catch (const EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << USAGE;
        return 2;
    }
    // Refused before the instrument is opened: nothing is sent to it.
    if (const QString refusal = ServiceLevelRefusal(options, service); !refusal.isEmpty()) {
        err << refusal << '\n';
        return 1;
    }
    try {
        TCommsData link;
        OpenLink(link, options);
        RunLinkCommand(link, options, out);
        out.flush();
        return 0;
    } catch (const EUsageError& e) {
        err << "pyralo2-cli: " << e.what() << '\n' << USAGE;
        return 2;
    } catch (const EConnectionException& e) {
        err << e.Message() << '\n';
    } catch (const std::exception& e) {
        err << e.what() << '\n';
    }
    // Reached from the two handlers above that print a message without returning.
    return 1;
}

} // namespace pyralo::cli

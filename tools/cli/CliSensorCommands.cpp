/*
 * Checks and runs three instrument commands: reading the sensor table, writing it from a file, and
 * reporting the latest comparison. RunSensorCommand refuses a malformed command before a handler
 * touches the link, so the handlers index the command's words without checking again. They print
 * only once their work with the instrument and any named file is done, and failures leave as
 * exceptions.
 */
#include "CliSensorCommands.h"

#include "Comparison.h"
#include "dmComms.h"
#include "SensorFile.h"
#include "SensorTransfer.h"
#include "RecordFacts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace pyralo::cli {

namespace {

void printJson(QTextStream& out, const QJsonObject& o) {
    out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
}

// The casts pick QJsonValue's 64-bit integer overload. Texts go in without terminalText, since the
// JSON writer escapes control characters and backslashes itself.
QJsonObject rowJson(const TSensorRow& r) {
    return {{"model", r.Model},
            {"min_sens_uv", static_cast<qint64>(r.MinSens)},
            {"max_sens_uv", static_cast<qint64>(r.MaxSens)},
            {"scalar", r.Scalar},
            {"unit", r.NormalUnit},
            {"integral_unit", r.IntegralUnit},
            {"timebase_s", static_cast<qint64>(r.Timebase)},
            {"decimals", static_cast<qint64>(r.Decimals)},
            {"not_negative", r.NotNegative},
            {"full_scale", static_cast<qint64>(r.FullScale)}};
}

// A text as a terminal may show it: a backslash doubled, control characters
// (an instrument may hold an escape or a tab) as \xHH.
QString terminalText(QString text) {
    // Backslashes are doubled before VisibleText adds its own; the other way round, the \x09 of a
    // tab would come out as \\x09, the same as a stored backslash followed by x09.
    return VisibleText(text.replace(QLatin1Char('\\'), QLatin1String("\\\\")));
}

// Fields in stored order, separated by tabs.
QString rowLine(const TSensorRow& r) {
    return QStringList{terminalText(r.Model),
                       QString::number(r.MinSens),
                       QString::number(r.MaxSens),
                       r.Scalar,
                       terminalText(r.NormalUnit),
                       terminalText(r.IntegralUnit),
                       QString::number(r.Timebase),
                       QString::number(r.Decimals),
                       r.NotNegative ? QStringLiteral("yes") : QStringLiteral("no"),
                       QString::number(r.FullScale)}
        .join(QLatin1Char('\t'));
}

void sensorsGet(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    const TInstrumentSensorTable table = ReadInstrumentSensorTable(link);
    std::vector<TSensorRow> rows = SensorRowsFromInstrument(table);
    // Equal model names keep the table's order. The comparison goes by character code, so "Z1"
    // sorts before "a1".
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.Model < b.Model; });
    // Four words mean `sensors get --out FILE`, the only four-word form IsSensorCommand lets
    // through. The rows are still printed after they are saved.
    if (o.Command.size() == 4)
        SaveSensorFile(o.Command[3], rows);
    if (o.Json) {
        QJsonArray list;
        for (const auto& r : rows)
            list.append(rowJson(r));
        printJson(out, {{"used", table.Used}, {"capacity", table.Capacity}, {"rows", list}});
        return;
    }
    for (const auto& r : rows)
        out << rowLine(r) << '\n';
}

void sensorsPut(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    try {
        // The file is loaded before the write is called, so a file that fails to load sends no
        // table to the instrument.
        WriteSensorTableRecorded(link, LoadSensorFile(o.Command[2]));
    } catch (const ESensorTableError& e) {
        // The general text comes first and the particular reason on the line below it; other
        // exception types pass through unchanged.
        throw std::runtime_error(
            (QLatin1String(SensorTableNotTransferredText) + QLatin1Char('\n') + e.Message())
                .toStdString());
    }
    out << SensorTableTransferredText << '\n';
}

QJsonObject sideJson(const TComparisonSide& s) {
    // The Analog flag decides both the kind and which of the two calibration dates is reported.
    return {{"kind", s.Analog ? "analog" : "digital"},
            {"model", s.Model},
            {"sensitivity", s.Sensitivity},
            {"serial", s.Serial},
            {"calibration_date", s.Analog ? s.AnalogCalDate : s.DigitalCalDate}};
}

void compare(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    // Without a value there is no comparison to report, and the throw comes before anything is
    // printed, in JSON mode too.
    const auto texts = ComparisonTexts(link.GetLatestCompare());
    if (!texts)
        throw std::runtime_error(NoValidCompareText);
    if (o.Json) {
        printJson(out, {{"begin", texts->Begin},
                        {"end", texts->End},
                        {"reference", sideJson(texts->Reference)},
                        {"compared", sideJson(texts->Compared)},
                        {"total_reference", texts->TotalReference},
                        {"total_compared", texts->TotalCompared},
                        {"result", texts->Result}});
        return;
    }
    for (const QString& line : ComparisonReportLines(*texts))
        out << line << '\n';
}

} // namespace

bool IsSensorCommand(const QStringList& c) {
    // The list must hold at least one word, as first() does not check.
    const QString& name = c.first();
    if (name == QLatin1String("compare"))
        return c.size() == 1;
    if (name != QLatin1String("sensors") || c.size() < 2)
        return false;
    // `sensors get` has two words and `sensors get --out t.xml` four; three words, such as --out
    // without its file, are refused.
    if (c[1] == QLatin1String("get"))
        return c.size() == 2 ||
               (c.size() == 4 && c[2] == QLatin1String("--out") && !c[3].isEmpty());
    return c[1] == QLatin1String("put") && c.size() == 3 && !c[2].isEmpty();
}

void RunSensorCommand(TCommsData& link, const TCliOptions& o, QTextStream& out) {
    if (!IsSensorCommand(o.Command))
        throw EUsageError("unknown command '" + o.Command.join(' ').toStdString() + "'");
    if (o.Command.first() == QLatin1String("compare"))
        compare(link, o, out);
    else if (o.Command[1] == QLatin1String("get"))
        sensorsGet(link, o, out);
    else
        sensorsPut(link, o, out);
}

} // namespace pyralo::cli

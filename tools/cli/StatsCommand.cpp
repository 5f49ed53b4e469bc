/*
 * Computes the minimum, mean and maximum of recorded series between two times and prints them as
 * JSON or a tab-separated table. Parse checks the words before any file is opened; RunStatsCommand
 * then loads and merges the downloads, decodes them, picks the registrations and works out which
 * columns they need. SummariseSteps fills one summary per column, and both output forms walk the
 * two lists by the same index. Notes and warnings go to err, so out carries nothing but the
 * result.
 */
#include "StatsCommand.h"
#include "CommandWords.h"

#include "CliText.h"
#include "DownloadMerge.h"
#include "ExportSelection.h"
#include "StepStatistics.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <vector>

namespace pyralo::cli {

namespace {

// From and To are optional only while parsing; Parse does not return unless both are set and in
// order.
struct TStatsArguments {
    QStringList Downloads;
    std::optional<TWallSeconds> From, To;
    std::vector<int> Registrations; // from 1; all when empty
    bool Json = false;
};

// Several downloads may be given, and each --registration adds one number. A repeated --from or
// --to replaces the earlier one. An empty word is refused along with unknown options rather than
// taken for a file name.
TStatsArguments Parse(const TCliOptions& o) {
    TStatsArguments a;
    a.Json = o.Json;
    TCommandWords words(o.Command, "stats: ");
    while (words.Next()) {
        const QString& arg = words.Word();
        if (arg == QLatin1String("--json")) {
            a.Json = true;
        } else if (arg == QLatin1String("--from")) {
            a.From = words.DateTime();
        } else if (arg == QLatin1String("--to")) {
            a.To = words.DateTime();
        } else if (arg == QLatin1String("--registration")) {
            a.Registrations.push_back(words.RegistrationNumber());
        } else if (arg.startsWith(QLatin1Char('-')) || arg.isEmpty()) {
            words.Refuse("unknown argument '" + arg.toStdString() + "'");
        } else {
            a.Downloads << arg;
        }
    }
    if (a.Downloads.isEmpty())
        throw EUsageError("stats needs a saved download (DOWNLOAD.pyralo)");
    if (!a.From || !a.To)
        throw EUsageError("stats needs --from and --to");
    // Equal times pass, which asks for the step that holds that one moment.
    if (*a.To < *a.From)
        throw EUsageError("stats: --to lies before --from");
    return a;
}

// Every series a registration records, in the explorer's legend order.
std::vector<TStepColumn> RecordedColumns(const std::vector<const TMeasurementSerie*>& series) {
    std::vector<TStepColumn> columns;
    for (size_t c = 0; c < SensorTypeCount; ++c) {
        const auto channel = static_cast<TSensorType>(c);
        bool recorded = false;
        // One series with the channel switched on is enough: a channel recorded only in the second
        // of two registrations still gets its columns.
        for (const TMeasurementSerie* s : series)
            recorded = recorded || s->ActiveChannels(channel);
        if (!recorded)
            continue;
        // Pulse has a single column and every other channel three, so a selection recording pulse
        // and one other channel yields four columns.
        if (channel == stPulse) {
            columns.push_back({channel, TStepField::Avg});
            continue;
        }
        for (TStepField field : {TStepField::Min, TStepField::Max, TStepField::Avg})
            columns.push_back({channel, field});
    }
    return columns;
}

// Fixed '.' decimals whatever the locale; counts whole, their mean not.
QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

bool IsStatsCommand(const TCliOptions& o) {
    return o.Command.value(0) == QLatin1String("stats");
}

int RunStatsCommand(const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const TStatsArguments a = Parse(o);
    try {
        TMergedDownloads merged = LoadDownloads(a.Downloads);
        for (const QString& note : merged.Notes)
            err << "note: " << note << '\n';
        TParser parser;
        // The bytes are moved into the parser, so merged.Download.Registrations must not be read
        // after this line.
        parser.DecodeBytes(std::move(merged.Download.Registrations));
        for (const QString& w : parser.Warnings())
            err << "warning: " << w << '\n';
        const std::vector<TMeasurementSerie>& all = parser.MeasurementSeries();
        // Holds pointers into the parser's own vector, so the parser has to outlive them and must
        // not decode again while they are in use.
        std::vector<const TMeasurementSerie*> chosen;
        for (int n : a.Registrations) {
            // With three registrations, 3 picks all[2] and 4 is refused. Only the upper end is
            // tested here; the n - 1 below relies on numbers that start from 1.
            if (static_cast<size_t>(n) > all.size())
                throw std::runtime_error(
                    QStringLiteral("There is no registration %1: the downloads "
                                   "hold %2.")
                        .arg(n)
                        .arg(all.size())
                        .toStdString());
            chosen.push_back(&all[static_cast<size_t>(n - 1)]);
        }
        if (a.Registrations.empty())
            for (const TMeasurementSerie& s : all)
                chosen.push_back(&s);

        const std::vector<TStepColumn> columns = RecordedColumns(chosen);
        // The result's Columns run parallel to the columns passed in, and both loops below depend
        // on that.
        const TStepsBetween between = SummariseSteps(chosen, *a.From, *a.To, columns);
        // Thrown before anything is written to out, so a script sees an empty output and status 1
        // instead of a table without values.
        if (between.Steps == 0)
            throw std::runtime_error(QStringLiteral("No time step lies between %1 and %2.")
                                         .arg(WallSecondsText(*a.From), WallSecondsText(*a.To))
                                         .toStdString());
        err << "note: " << between.Steps << (between.Steps == 1 ? " time step" : " time steps")
            << " (" << between.Seconds << " s of data) from " << WallSecondsText(*a.From) << " to "
            << WallSecondsText(*a.To) << ", the steps they fall in included\n";
        err.flush();

        if (a.Json) {
            QJsonArray rows;
            for (size_t c = 0; c < columns.size(); ++c) {
                const TStepSummary& s = between.Columns[c];
                // Without data, min, mean and max become null, while steps and seconds are still
                // written as numbers.
                const auto value = [&](double v) {
                    return s.HasData() ? QJsonValue(v) : QJsonValue();
                };
                // The casts select QJsonValue's qint64 constructor, as it has none for unsigned
                // counts.
                rows.append(QJsonObject{{"series", StepColumnName(columns[c])},
                                        {"min", value(s.Min)},
                                        {"mean", value(s.Mean)},
                                        {"max", value(s.Max)},
                                        {"steps", static_cast<qint64>(s.Steps)},
                                        {"seconds", static_cast<qint64>(s.Seconds)}});
            }
            PrintJson(out, QJsonObject{{"from", WallSecondsText(*a.From)},
                                       {"to", WallSecondsText(*a.To)},
                                       {"steps", static_cast<qint64>(between.Steps)},
                                       {"seconds", static_cast<qint64>(between.Seconds)},
                                       {"series", rows}});
        } else {
            // One line per series, fields separated by tabs; empty where a series
            // has no step between the two times.
            out << "Series\tMinimum\tMean\tMaximum\tSteps\n";
            for (size_t c = 0; c < columns.size(); ++c) {
                const TStepSummary& s = between.Columns[c];
                // Pulse counts print whole but their mean keeps two decimals: 2 and 3 with a mean
                // of 2.5 give 2, 2.50 and 3. The JSON form does not round.
                const int decimals = columns[c].Channel == stPulse ? 0 : 2;
                out << StepColumnName(columns[c]) << '\t'
                    << (s.HasData() ? number(s.Min, decimals) : QString()) << '\t'
                    << (s.HasData() ? number(s.Mean, 2) : QString()) << '\t'
                    << (s.HasData() ? number(s.Max, decimals) : QString()) << '\t' << s.Steps
                    << '\n';
            }
        }
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        out.flush();
        err << e.what() << '\n';
        return 1;
    }
}

} // namespace pyralo::cli

/*
 * Adds up a saved download per hour, day or month and delivers the result as a file, as JSON or as
 * a tab-separated table. Parse settles the arguments, RunTotalsCommand decodes the download and
 * has ComputeTotals build one TTotals, and the export, totalsJson and printTable all work from
 * that same object. Warnings and notes go to err and are flushed before any result is written.
 */
#include "TotalsCommand.h"
#include "CommandWords.h"

#include "CliText.h"
#include "CsvFormat.h"
#include "RawDownloadFile.h"
#include "RegistrationExport.h"
#include "Totals.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace pyralo::cli {

namespace {

struct TTotalsArguments {
    QString Download;
    TTotalsPeriod Per = TTotalsPeriod::Day;
    QString Out; // empty: print the table
    bool Json = false;
};

TTotalsArguments Parse(const TCliOptions& o) {
    TTotalsArguments a;
    a.Json = o.Json;
    // Per has a default, so this flag is what tells a missing --per from '--per day'.
    bool perGiven = false;
    TCommandWords words(o.Command, "totals: ");
    while (words.Next()) {
        const QString& arg = words.Word();
        if (arg == QLatin1String("--json")) {
            a.Json = true;
        } else if (arg == QLatin1String("--per")) {
            const QString per = words.Value();
            const std::optional<TTotalsPeriod> p = TotalsPeriodFromName(per);
            // Refuse must not return, because the line after it reads *p.
            if (!p)
                words.Refuse("--per takes hour, day or month, not '" + per.toStdString() + "'");
            a.Per = *p;
            perGiven = true;
        } else if (arg == QLatin1String("--out")) {
            a.Out = words.Value();
        } else if (arg.startsWith(QLatin1Char('-')) || !a.Download.isEmpty()) {
            // Only one download is taken, so a second free word is refused like an unknown option.
            words.Refuse("unknown argument " + arg.toStdString());
        } else {
            a.Download = arg;
        }
    }
    if (a.Download.isEmpty())
        throw EUsageError("totals needs a saved download (DOWNLOAD.pyralo)");
    if (!perGiven)
        throw EUsageError("totals needs --per hour, day or month");
    return a;
}

QString number(double value) {
    return QString::fromStdString(CsvMeasuredValue(value));
}

// In each row, totals and shares are arrays in the order of columns, so entry c of either belongs
// to column c. A cell without data is null in totals, but its share is still written.
QJsonObject totalsJson(const TTotals& t) {
    QJsonArray columns;
    for (const TTotalsColumn& c : t.Columns)
        columns.append(QJsonObject{{"channel", ChannelTitle(c.Channel)}, {"unit", c.Unit}});
    QJsonArray rows;
    for (const TTotalsRow& row : t.Rows) {
        QJsonArray totals, shares;
        for (size_t c = 0; c < t.Columns.size(); ++c) {
            totals.append(row.Cells[c].HasData() ? QJsonValue(row.Cells[c].Total) : QJsonValue());
            // The share stays a fraction here, whereas the table shows per cent: 0.25 in JSON is
            // 25 in the table.
            shares.append(row.Share(c));
        }
        rows.append(QJsonObject{{"period", TotalsPeriodLabel(t.Per, row.Start)},
                                {"start", IsoDateTimeText(ClockSecondsToDateTime(row.Start))},
                                {"end", IsoDateTimeText(ClockSecondsToDateTime(row.End))},
                                {"totals", totals},
                                {"shares", shares}});
    }
    return {{"per", TotalsPeriodName(t.Per)},
            {"columns", columns},
            {"rows", rows},
            {"notes", QJsonArray::fromStringList(t.Notes)}};
}

// One line per period, fields separated by tabs: the period, then per column the
// total (empty without data) and the share in per cent.
void printTable(const TTotals& t, QTextStream& out) {
    // Each column adds two fields, so with two columns the heading and every row have five.
    out << "Period";
    for (const TTotalsColumn& c : t.Columns)
        out << '\t' << TerminalText(TotalsColumnHeading(c)) << "\tshare (%)";
    out << '\n';
    for (const TTotalsRow& row : t.Rows) {
        out << TotalsPeriodLabel(t.Per, row.Start);
        for (size_t c = 0; c < t.Columns.size(); ++c)
            out << '\t' << (row.Cells[c].HasData() ? number(row.Cells[c].Total) : QString()) << '\t'
                << number(row.Share(c) * 100.0);
        out << '\n';
    }
}

} // namespace

bool IsTotalsCommand(const TCliOptions& o) {
    return o.Command.value(0) == QLatin1String("totals");
}

int RunTotalsCommand(const TCliOptions& o, QTextStream& out, QTextStream& err) {
    // Outside the try block, so that an EUsageError passes to the caller and is not reported as a
    // failed operation.
    const TTotalsArguments a = Parse(o);
    try {
        TRawDownload raw = LoadRawDownload(a.Download);
        // A download that was cut off is still totalled; the warning is the only sign that its
        // last period may be short.
        if (raw.Partial)
            err << "warning: " << a.Download
                << " holds a download that was cut off; it ends where the download did\n";
        TParser parser;
        // Moves the bytes out of raw, which is why Partial is looked at earlier and nothing reads
        // Registrations afterwards.
        parser.DecodeBytes(std::move(raw.Registrations));
        for (const QString& w : parser.Warnings())
            err << "warning: " << w << '\n';
        const TTotals totals = ComputeTotals(parser, a.Per);
        for (const QString& note : totals.Notes)
            err << "note: " << note << '\n';
        // Not an error: the command goes on, writes whatever was asked for without channel columns
        // and still returns 0.
        if (totals.Columns.empty())
            err << "note: no channel of " << a.Download
                << " has an integral unit and a time base; there is nothing to total\n";
        err.flush();
        // The export runs before anything is written to out. If it throws, no success line and no
        // JSON naming the file can appear, only the reason on err and status 1.
        if (!a.Out.isEmpty())
            ExportTotals(totals, a.Out);
        // With both --json and --out the file is written and the JSON is printed as well, with the
        // path added under 'file'.
        if (a.Json) {
            QJsonObject doc = totalsJson(totals);
            if (!a.Out.isEmpty())
                doc.insert("file", a.Out);
            PrintJson(out, doc);
        } else if (!a.Out.isEmpty()) {
            const size_t periods = totals.Rows.size(), channels = totals.Columns.size();
            out << "Wrote the totals " << TotalsPerText(a.Per) << " into " << a.Out << ": "
                << periods << (periods == 1 ? " period, " : " periods, ") << channels
                << (channels == 1 ? " channel\n" : " channels\n");
        } else {
            printTable(totals, out);
        }
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        // Flushes the partial output first, so that the reason for the failure follows it.
        out.flush();
        err << e.what() << '\n';
        return 1;
    }
}

} // namespace pyralo::cli

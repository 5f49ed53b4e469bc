/*
 * Turns the words of an export command into a TExportCommand, then merges the named downloads,
 * decodes them and exports the selected registrations. The words are checked before any download
 * is loaded. Warnings and notes go to the error stream ahead of the export and the summary to the
 * output stream after it, so an export that throws prints no summary. Registration numbers count
 * from 1 for the user and from 0 inside.
 */
#include "ExportCommand.h"

#include "CliText.h"
#include "ClockReading.h"
#include "CommandWords.h"
#include "DownloadMerge.h"
#include "FileParser.h"
#include "RegistrationExport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace pyralo::cli {

bool IsExportCommand(const QStringList& Command) {
    return !Command.isEmpty() && Command.first() == QLatin1String("export");
}

// Options and file names may be mixed in any order. A repeated --registration adds to the list,
// while a repeated --out, --from or --to replaces the earlier value.
TExportCommand ParseExportCommand(const QStringList& c) {
    TExportCommand command;
    TCommandWords words(c, {});
    while (words.Next()) {
        const QString& a = words.Word();
        if (a == QLatin1String("--out")) {
            command.Out = words.Value();
        } else if (a == QLatin1String("--from")) {
            command.From = words.DateTime();
        } else if (a == QLatin1String("--to")) {
            command.To = words.DateTime();
        } else if (a == QLatin1String("--registration")) {
            command.Registrations.push_back(words.RegistrationNumber());
        } else if (a == QLatin1String("--totals")) {
            // Tested before the value is taken, so a second --totals is refused even when its
            // value is missing.
            if (command.TotalsPer)
                words.Refuse("--totals was given twice");
            const QString per = words.Value();
            command.TotalsPer = TotalsPeriodFromName(per);
            if (!command.TotalsPer)
                words.Refuse("--totals takes hour, day or month, not '" + per.toStdString() + "'");
        } else if (a == QLatin1String("--shift-clock")) {
            if (command.ShiftClock)
                words.Refuse("--shift-clock was given twice");
            command.ShiftClock = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            words.Refuse("export does not know " + a.toStdString());
        } else if (!a.isEmpty()) {
            command.Sources << a;
        } else {
            words.Refuse("export was given an empty file name");
        }
    }
    if (command.Sources.isEmpty())
        throw EUsageError("export needs a saved download (DOWNLOAD.pyralo)");
    if (command.Out.isEmpty())
        throw EUsageError("export needs --out FILE");
    if (command.From && command.To && *command.To < *command.From)
        throw EUsageError("--to lies before --from");
    return command;
}

void RunExportCommand(const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const TExportCommand command = ParseExportCommand(o.Command);
    TMergedDownloads merged = LoadDownloads(command.Sources);
    TRawDownload& raw = merged.Download;
    // Onto the PC's clock: the instrument's offset at the download taken off every time.
    TExportSettings settings;
    settings.TotalsPer = command.TotalsPer;
    if (command.ShiftClock) {
        if (command.Sources.size() > 1)
            throw std::runtime_error(
                "--shift-clock takes one download: each download read the PYRALO's clock with "
                "its own offset; export them one by one");
        const std::optional<int64_t> offset =
            raw.Clock ? ClockOffsetSeconds(*raw.Clock) : std::nullopt;
        if (!offset)
            throw std::runtime_error(
                QStringLiteral("%1 holds no reading of the PYRALO's clock (a download of an "
                               "earlier version, or its clock did not answer); export it without "
                               "--shift-clock.")
                    .arg(command.Sources.first())
                    .toStdString());
        // The sign turns the offset into a correction: an offset of 90 gives a shift of -90, which
        // takes 12:01:30 back to 12:00:00.
        settings.TimeShiftSeconds = -*offset;
    }
    for (size_t r = 0; r < merged.Partial.size(); ++r)
        if (merged.Partial[r])
            err << "warning: registration " << r + 1
                << " comes from a download that was cut off; it ends where the download did\n";
    for (const QString& note : merged.Notes)
        err << "note: " << note << '\n';
    const TExportIdentity identity{raw.SerialNumber, raw.CalibrationDate};
    TParser parser;
    // The bytes are moved out, so raw.Registrations must not be read from here on; the export and
    // the summary both work from the parser.
    parser.DecodeBytes(std::move(raw.Registrations));
    for (const QString& w : parser.Warnings())
        err << "warning: " << w << '\n';
    // Pushes the warnings out of the stream's buffer before the export starts, so they appear even
    // if it fails.
    err.flush();

    TExportSelection selection;
    // Without --registration the selection's list is left as it was, not set to an empty one.
    if (!command.Registrations.empty()) {
        std::vector<size_t> chosen;
        // Number 3 becomes index 2. RegistrationNumber() refused anything below 1, so the
        // subtraction cannot go negative and wrap in size_t.
        for (int n : command.Registrations)
            chosen.push_back(static_cast<size_t>(n - 1));
        selection.Registrations = std::move(chosen);
    }
    selection.From = command.From;
    selection.To = command.To;
    ExportData(parser, command.Out, identity, selection, settings);

    // Picked from the same parser and selection the export was given; these pieces serve only the
    // summary.
    const std::vector<TExportPiece> pieces = SelectExportPieces(parser, selection);
    if (o.Json) {
        QJsonArray registrations, rows, samples;
        for (const TExportPiece& p : pieces) {
            registrations.append(static_cast<qint64>(p.Registration + 1));
            rows.append(static_cast<qint64>(p.StepCount));
            // Steps times channels: 100 steps of 3 channels count as 300 samples.
            samples.append(static_cast<qint64>(p.StepCount * p.Serie->ChannelOrder().size()));
        }
        QJsonObject summary{{"Registrations", static_cast<qint64>(pieces.size())},
                            {"Samples", samples},
                            {"Numbers", registrations},
                            {"Rows", rows},
                            {"Files", static_cast<qint64>(command.Sources.size())}};
        // Present whenever --shift-clock was used, even for a shift of 0, which the plain text
        // below leaves out.
        if (command.ShiftClock)
            summary.insert(QLatin1String("ClockShiftSeconds"),
                           static_cast<qint64>(settings.TimeShiftSeconds));
        PrintJson(out, summary);
        return;
    }
    out << "Exported " << pieces.size() << " registrations into " << command.Out << '\n';
    if (settings.TimeShiftSeconds != 0)
        out << "Times moved by " << SignedSecondsText(settings.TimeShiftSeconds)
            << " onto the PC's clock\n";
}

} // namespace pyralo::cli

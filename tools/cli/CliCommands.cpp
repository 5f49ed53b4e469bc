/*
 * Checks and runs the commands that RunCli has not already sent elsewhere, above all the download.
 * ValidateCliCommand comes first, before a link is opened, and the later functions rely on it for
 * the number and order of words. CommandNeedsInstrument then chooses between RunOfflineCommand and
 * RunCliCommand. A download reads identity and clock, then the memory, writes the export, and only
 * after that may erase the instrument; a station event is recorded for a whole download and also
 * for a cut-off one whose registrations were saved.
 */
#include "CliCommands.h"

#include "CliSensorCommands.h"
#include "CliText.h"
#include "ExportCommand.h"
#include "LinkCommands.h"

#include "DownloadFacts.h"
#include "EraseAfterDownload.h"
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

// The arguments after "download --out FILE" and "export DOWNLOAD --out FILE".
bool hasFlag(const TCliOptions& o, const char* flag) {
    // Skipping the fixed words keeps a file name from passing for a flag: in "download --out
    // --erase" the file is named --erase, nothing is left after three words, and the answer is
    // false.
    return o.Command.mid(o.Command.first() == QLatin1String("download") ? 3 : 4)
        .contains(QLatin1String(flag));
}

// Extra: what the command adds to the JSON object (the clock, the erase).
void printExportSummary(const TParser& parser, const QString& file, const TCliOptions& o,
                        QTextStream& out, const char* verb, const QJsonObject& extra = {}) {
    const auto& series = parser.MeasurementSeries();
    if (o.Json) {
        QJsonArray samples;
        for (const auto& s : series)
            samples.append(static_cast<qint64>(s.Samples().size()));
        QJsonObject summary{{"Registrations", static_cast<qint64>(series.size())},
                            {"Samples", samples}};
        // Inserting replaces a key that is already there, so an extra named Registrations or
        // Samples would overwrite the summary's own. The plain text line leaves the extras out;
        // download prints those itself.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            summary.insert(it.key(), it.value());
        PrintJson(out, summary);
        return;
    }
    out << verb << ' ' << series.size() << " registrations into " << file << '\n';
}

QString clockLine(const std::optional<TClockReading>& clock) {
    // Two cases stay apart here: no reading at all, and a reading from which no offset can be
    // worked out.
    const std::optional<int64_t> offset = clock ? ClockOffsetSeconds(*clock) : std::nullopt;
    if (!clock)
        return QStringLiteral("PYRALO clock: not read");
    if (!offset)
        return QStringLiteral("PYRALO clock: no valid date");
    return QStringLiteral("PYRALO clock: %1 (%2)")
        .arg(ClockOffsetText(*offset), SignedSecondsText(*offset));
}

// Ends normally only when the whole memory was read, the export written and, if --erase was given,
// the memory erased. Otherwise it throws, and RunCli turns that into a failing exit status.
// Whatever could be kept has been written and reported before the throw.
void download(TCommsData& link, const TCliOptions& o, QTextStream& out, QTextStream& err) {
    const QString file = o.Command.value(2);
    const bool erase = hasFlag(o, "--erase");
    const TFactorySettings f = link.GetFactorySettings();
    const TCalibrationSettings c = link.GetCalibrationSettings();
    const TExportIdentity identity{textField(f.SerialNumber), IsoDateText(ClockDate2Date(c.CalibrationDate))};
    TRegistrations registrations;
    QStringList skipped;
    bool complete = false;
    QString failure;
    // The clocks side by side, kept with the download; one that does not answer
    // costs the download nothing.
    std::optional<TClockReading> clock;
    try {
        clock = link.ReadClockAgainstPc();
    } catch (const EConnectionException&) {
    }
    // A download can fall short in two ways: the call returns false, or it throws. Both leave
    // complete false, and registrations may still hold what arrived before the break.
    try {
        complete = link.DownloadRegistrations(registrations, &skipped);
    } catch (const EConnectionException& e) {
        failure = e.Message();
    }
    for (const QString& w : skipped)
        err << "warning: " << w << '\n';
    // If nothing was thrown, the last skipped item serves as the failure text. With no skipped
    // items the index is -1, for which value() returns the default sentence.
    if (!complete) {
        // Cut off (a pulled cable, a silent or runaway instrument): keep what came
        // in a raw download beside the output, marked partial, and fail.
        if (failure.isEmpty())
            failure = skipped.value(skipped.size() - 1, QStringLiteral("The download did not reach its end."));
        if (erase)
            err << "The PYRALO's memory was not erased: the download did not reach the end of its "
                   "memory.\n";
        if (!registrations.empty()) {
            // The registrations move into raw, so from here on they are read through
            // raw.Registrations and no longer through the local variable.
            TRawDownload raw{identity.PyraloSerial,
                             identity.PyraloCalibrated,
                             QDateTime::currentDateTimeUtc(),
                             std::move(registrations),
                             true,
                             clock};
            const QString rawFile =
                UniqueDownloadFilePath(QFileInfo(file).absolutePath(), identity.PyraloSerial, raw.DownloadTime, true);
            // A failure in this block is only written to err, so the connection failure thrown at
            // the end remains the one the caller reports.
            try {
                SaveRawDownload(rawFile, raw);
                QJsonObject payload = DownloadPayload(rawFile, raw.Registrations, true);
                AddClockReading(payload, clock);
                AddMemoryErase(payload, erase ? QStringLiteral("refused: the download was cut off")
                                              : QString());
                RecordStationEvent(
                    TEventKind::Download,
                    {textField(f.SerialNumber), textField(f.DeviceName), RecordedClock(clock)},
                    payload);
                err << "The download was cut off; " << raw.Registrations.size()
                    << " registrations that came are saved in " << rawFile << '\n';
            } catch (const std::exception& e) {
                err << "The download was cut off, and what came could not be saved: " << e.what() << '\n';
            }
        }
        err.flush();
        throw EConnectionException(failure);
    }
    // To erase, the download is kept first as a raw file beside the export: the
    // one file that holds every byte the memory gave.
    TRawDownload raw{identity.PyraloSerial,
                     identity.PyraloCalibrated,
                     QDateTime::currentDateTimeUtc(),
                     std::move(registrations),
                     false,
                     clock};
    QString rawFile;
    if (erase) {
        rawFile = UniqueDownloadFilePath(QFileInfo(file).absolutePath(), identity.PyraloSerial,
                                         raw.DownloadTime);
        // A failed save does not stop the export. The cleared path then tells the later steps that
        // there is no raw file: the erase step receives an empty path, the station event names the
        // export instead, and RawFile is left out of the JSON.
        try {
            SaveRawDownload(rawFile, raw);
        } catch (const std::exception& e) {
            err << "The download could not be saved in " << rawFile << ": " << e.what() << '\n';
            rawFile.clear();
        }
    }
    // The erase step still needs the raw bytes, so they are moved into the parser only when no
    // erase was asked for. After that move raw.Registrations must not be read again.
    TParser parser;
    if (erase)
        parser.DecodeBytes(raw.Registrations);
    else
        parser.DecodeBytes(std::move(raw.Registrations));
    for (const QString& w : parser.Warnings())
        err << "warning: " << w << '\n';
    err.flush();
    // Must stay ahead of the erase: if the export throws, the instrument's memory has not been
    // touched.
    ExportData(parser, file, identity);

    // --yes has answered the question; every other condition is checked again here.
    std::optional<TEraseResult> erased;
    // The kept download holds a pointer into raw, which must stay alive and unchanged until this
    // call returns. An empty erased afterwards means that no erase was asked for, not that one
    // failed.
    if (erase)
        erased = EraseMemoryAfterDownload(
            link,
            TKeptDownload{
                &raw.Registrations, skipped, complete, {}, rawFile, link.LastReadoutSize()},
            [](const QString&) { return true; });
    QJsonObject payload = DownloadPayload(rawFile.isEmpty() ? file : rawFile, parser, false);
    AddClockReading(payload, clock);
    AddMemoryErase(payload, erased ? erased->RecordText() : QString());
    RecordStationEvent(TEventKind::Download,
                       {textField(f.SerialNumber), textField(f.DeviceName), RecordedClock(clock)},
                       payload);

    QJsonObject extra;
    AddClockReading(extra, clock);
    // The Clock key is present in the JSON either way, as null when there was no reading to add.
    if (!extra.contains(QLatin1String("Clock")))
        extra.insert(QLatin1String("Clock"), QJsonValue());
    if (!rawFile.isEmpty())
        extra.insert(QLatin1String("RawFile"), QFileInfo(rawFile).absoluteFilePath());
    if (erased) {
        extra.insert(QLatin1String("MemoryErased"), erased->Outcome == TEraseOutcome::Erased);
        if (erased->FilledAfter)
            extra.insert(QLatin1String("FilledBytesAfter"),
                         static_cast<qint64>(*erased->FilledAfter));
    }
    printExportSummary(parser, file, o, out, "Downloaded", extra);
    if (!o.Json)
        out << clockLine(clock) << '\n';
    // The summary is already out by now, so an erase that did not happen still shows the finished
    // export before the command fails. With --json a successful erase is told by MemoryErased
    // alone.
    if (erased && erased->Outcome == TEraseOutcome::Erased) {
        if (!o.Json)
            out << erased->Text << '\n';
    } else if (erased) {
        out.flush();
        throw std::runtime_error(erased->Text.toStdString());
    }
}

} // namespace

// Expects at least one command word, which ParseCliOptions ensures unless help or version was
// asked for. Firmware and link commands have validators of their own; the rest is checked here.
void ValidateCliCommand(const TCliOptions& o) {
    if (IsFirmwareCommand(o))
        return ValidateFirmwareCommand(o);
    if (IsLinkCommand(o))
        return ValidateLinkCommand(o);
    const QStringList& c = o.Command;
    const QString& name = c.first();
    // Flags after the file, each at most once.
    const auto flagsAre = [&](qsizetype from, const QStringList& allowed) {
        // Starting past the last word gives an empty list, which passes. "--erase --erase" fails
        // because the count is 2.
        const QStringList flags = c.mid(from);
        for (const QString& f : flags)
            if (!allowed.contains(f) || flags.count(f) > 1)
                return false;
        return true;
    };
    // ParseExportCommand is called for its checks only; the comma drops its result and makes the
    // term true once it returns. That --erase and --yes come together is tested separately below,
    // to give a clearer message.
    const bool ok =
        (name == QLatin1String("download") && c.size() >= 3 && c[1] == QLatin1String("--out") &&
         !c[2].isEmpty() && flagsAre(3, {"--erase", "--yes"})) ||
        (IsExportCommand(c) && (ParseExportCommand(c), true)) ||
        (name == QLatin1String("doctor") && c.size() == 1) || IsSensorCommand(c);
    if (!ok)
        throw EUsageError("unknown command '" + c.join(' ').toStdString() + "'");
    // As firmware upload: a step that cannot be undone is confirmed on the command line.
    if (name == QLatin1String("download") &&
        c.contains(QLatin1String("--erase")) != c.contains(QLatin1String("--yes")))
        throw EUsageError(c.contains(QLatin1String("--erase"))
                              ? "download --erase erases the PYRALO's memory once the download is "
                                "kept; add --yes "
                                "to confirm"
                              : "--yes confirms download --erase");
}

// Firmware commands get true as well, but RunCli handles them before it opens a link of its own.
bool CommandNeedsInstrument(const TCliOptions& o) {
    const QString& name = o.Command.first();
    return name != QLatin1String("export") && name != QLatin1String("doctor");
}

// Whatever is not export runs doctor, so call this only when CommandNeedsInstrument has returned
// false.
void RunOfflineCommand(const TCliOptions& o, const TGlobalData& service, QTextStream& out,
                       QTextStream& err) {
    if (o.Command.first() == QLatin1String("export"))
        RunExportCommand(o, out, err);
    else
        RunDoctor(o, service, out);
}

// The link must already be open. Export and doctor have no branch here and would end in the usage
// error.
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

/*
 * Parses and runs the firmware commands: a check prints a report on an image file, an upload sends
 * a valid image to the instrument. parseArgs turns the command line into a TFirmwareArgs or throws
 * EUsageError, and validation and run both go through it. An upload loads the image, opens the
 * link, then flashes while a callback prints progress and passes on a stop signal. Its outcome is
 * recorded together with the number of bytes sent.
 */
#include "FirmwareCommands.h"

#include "FirmwareCheck.h"
#include "FirmwareImage.h"
#include "FirmwareUpload.h"
#include "StopSignals.h"
#include "dmComms.h"
#include "RecordFacts.h"

#include <QFile>
#include <QJsonObject>

namespace pyralo::cli {
namespace {

// Once parseArgs has returned, Verb is "check" or "upload", File is the one file argument, and Yes
// is true for an upload.
struct TFirmwareArgs {
    QString Verb;
    QString File;
    bool Json = false;
    bool Yes = false;
};

// Command[0] is the word "firmware", so the verb is at 1 and its arguments start at 2. Options are
// judged against the verb inside the loop, before the verb itself is checked: "firmware foo
// --json" is reported as an unknown option, "firmware foo" as a wrong form.
TFirmwareArgs parseArgs(const TCliOptions& o) {
    TFirmwareArgs a;
    a.Verb = o.Command.value(1);
    a.Json = o.Json;
    QStringList files;
    for (qsizetype i = 2; i < o.Command.size(); ++i) {
        const QString& arg = o.Command[i];
        if (arg == QLatin1String("--json") && a.Verb == QLatin1String("check"))
            a.Json = true;
        else if (arg == QLatin1String("--yes") && a.Verb == QLatin1String("upload"))
            a.Yes = true;
        else if (arg.startsWith(QLatin1String("--")))
            throw EUsageError("firmware " + a.Verb.toStdString() + ": unknown option " + arg.toStdString());
        else
            files << arg;
    }
    if (a.Verb != QLatin1String("check") && a.Verb != QLatin1String("upload"))
        throw EUsageError("firmware takes 'check FILE [--json]' or 'upload FILE --yes'");
    // None and several are both refused, so files.first() below has an element to return.
    if (files.size() != 1)
        throw EUsageError("firmware " + a.Verb.toStdString() + " needs one firmware file");
    a.File = files.first();
    if (a.Verb == QLatin1String("upload") && !a.Yes)
        throw EUsageError("firmware upload replaces the instrument's firmware; add --yes to confirm");
    return a;
}

// Throws EFirmwareImageError with the image's own reason when it is not valid. upload() calls this
// before it opens the link.
TFirmwareImage loadValid(const QString& file) {
    TFirmwareImage image = LoadFirmwareFile(QFile::encodeName(file).toStdString());
    if (!image.Valid())
        throw EFirmwareImageError(image.Image->MapErrorReason());
    return image;
}

void check(const TFirmwareArgs& a, QTextStream& out) {
    out << FirmwareCheckReport(QFile::encodeName(a.File).toStdString(), a.Json).c_str();
}

// Returns 0 for a completed upload, even if the version cannot be read afterwards, and 1 for the
// other outcomes and for an interruption. Other exceptions pass to the caller.
int upload(const TFirmwareArgs& a, const std::function<void(TCommsData&)>& openLink, QTextStream& out,
           QTextStream& err) {
    const TFirmwareImage image = loadValid(a.File);
    TCommsData link;
    openLink(link);
    // The instrument is named by what it reports after a completed upload; nothing
    // more is asked of one that refused, was cancelled or fell silent.
    const auto record = [&](uint32_t sent, const QString& result,
                            const TRecordedInstrument& instrument = {}) {
        RecordFirmwareUpload(a.File, image.Definition(), link.PortName(), sent, result, instrument);
    };
    // Ctrl-C, SIGTERM or SIGHUP during an upload asks for a cancel, so the instrument
    // is told to discard what it got instead of being left in the middle of an upload.
    const TStopSignals interrupt;
    // -1 means nothing has been printed yet. That lets the status text appear once, ahead of the
    // first percentage, and makes the first tenth count as a change even when it is 0.
    int lastTenth = -1;
    link.OnDownloadProgress = [&](TCommsData*, uint32_t progress, uint32_t max, bool, const QString& status,
                                  bool& cancel) {
        if (max == 0)
            return;
        if (lastTenth < 0)
            err << status << '\n';
        // Widened to 64 bits before the multiplication, which could overflow 32. The division
        // rounds down: 512 of 2048 bytes gives 5120 / 2048 = 2, printed as 20 %.
        const int tenth = static_cast<int>(uint64_t(progress) * 10 / max);
        if (tenth != lastTenth) {
            err << "  " << tenth * 10 << " % (" << progress << " of " << max << " bytes)\n";
            err.flush();
            lastTenth = tenth;
        }
        // The signal is polled here, so a cancel takes effect at a progress report and not at the
        // moment the signal arrives.
        if (interrupt.Received())
            cancel = true;
    };
    try {
        // --yes has answered the question.
        const TFlashResult r = link.FlashFirmware(image, a.File, [](const QString&) { return true; });
        // A completed upload is recorded further down, because its record also names the
        // instrument, which has yet to be read.
        if (r.Outcome != TFlashOutcome::Completed)
            record(r.SentBytes, FlashOutcomeName(r.Outcome));
        switch (r.Outcome) {
        case TFlashOutcome::Completed:
            out << CompletedFirmwareText(r.TotalLength) << '\n';
            // The instrument's word on what it runs now, not the image's.
            try {
                const TFactorySettings now = link.GetFactorySettings();
                record(r.SentBytes, FlashOutcomeName(r.Outcome), RecordedInstrument(now));
                out << FirmwareVersionNowText(QString::number(now.FirmwareVersion / 10.0)) << '\n';
            } catch (const EConnectionException& e) {
                // The upload itself succeeded, so it is still recorded, without the instrument's
                // details.
                record(r.SentBytes, FlashOutcomeName(r.Outcome));
                err << FirmwareVersionNotReadText(e.Message()) << '\n';
            }
            return 0;
        case TFlashOutcome::Refused:
            err << FirmwareRefusedText << '\n';
            return 1;
        case TFlashOutcome::Cancelled:
            err << CancelledFirmwareText(r.SentBytes, r.TotalLength) << '\n';
            return 1;
        case TFlashOutcome::Declined:
            return 1;
        }
    } catch (const EFirmwareUploadInterrupted& e) {
        record(e.SentBytes, FlashInterruptedName(e.Message()));
        err << e.Message() << '\n' << PartialFirmwareText(e.SentBytes, e.TotalLength) << '\n';
        return 1;
    }
    return 1;
}

} // namespace

bool IsFirmwareCommand(const TCliOptions& options) {
    return !options.Command.isEmpty() && options.Command.first() == QLatin1String("firmware");
}

// Parsed for its exceptions alone; the result is dropped and RunFirmwareCommand parses again.
void ValidateFirmwareCommand(const TCliOptions& options) { parseArgs(options); }

int RunFirmwareCommand(const TCliOptions& options, const std::function<void(TCommsData&)>& OpenLink,
                       QTextStream& out, QTextStream& err) {
    const TFirmwareArgs a = parseArgs(options);
    if (a.Verb == QLatin1String("check")) {
        check(a, out);
        return 0;
    }
    return upload(a, OpenLink, out, err);
}

} // namespace pyralo::cli

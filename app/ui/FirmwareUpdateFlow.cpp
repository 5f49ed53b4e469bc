#include "FirmwareUpdateFlow.h"

#include "dmComms.h"
#include "FactorySettingsText.h"
#include "FirmwareUpload.h"
#include "RecordFacts.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace pyralo {

namespace {

QString hex(uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString FirmwareQuestionText(const QString& FileName, const TFirmwareImage& Image, const QString& CurrentVersion) {
    // Where the instrument puts it: a binary image goes to its fixed start address.
    const TFirmwareDefinition d = Image.Definition();
    const uint32_t last = d.StartAddress + d.TotalLength - 1;
    return FirmwareConfirmationText(FileName) +
           QStringLiteral("\n\nImage: %1 bytes for addresses 0x%2 to 0x%3, checksum %4.")
               .arg(d.TotalLength)
               .arg(hex(d.StartAddress, 6), hex(last, 6), hex(d.CRC, 4)) +
           QStringLiteral("\nFirmware version in the PYRALO now: %1.")
               .arg(CurrentVersion.isEmpty() ? QStringLiteral("unknown") : CurrentVersion) +
           QStringLiteral("\n\n") + QString::fromLatin1(DoNotUnplugText);
}

TFirmwareUpdateFlow::TFirmwareUpdateFlow(TCommsData& Comms, IUserDialogs& Dialogs, TFirmwareUpdateHooks Hooks)
    : FComms(Comms), FDialogs(Dialogs), FHooks(std::move(Hooks)) {}

void TFirmwareUpdateFlow::UpdateClick() {
    if (FUploading)
        return;
    TFileRequest request;
    request.Title = QString::fromLatin1(FirmwareFileDialogTitle);
    request.Filter = QString::fromLatin1(FirmwareFileFilter);
    const std::optional<QString> fileName = FDialogs.OpenFileName(request);
    if (!fileName)
        return;
    Upload(QDir::toNativeSeparators(*fileName));
}

void TFirmwareUpdateFlow::Upload(const QString& FileName) {
    FUploading = true;
    FCancelRequested = false;
    // The main window's handler keeps drawing the bar; the cancel request is
    // added on the way through and the handler put back afterwards.
    const TCommsProgressNotification previous = FComms.OnDownloadProgress;
    bool cancelShown = false;
    FComms.OnDownloadProgress = [&](TCommsData* sender, uint32_t progress, uint32_t max, bool error,
                                    const QString& status, bool& cancel) {
        if (previous)
            previous(sender, progress, max, error, status, cancel);
        // Cancel is offered once blocks are on their way: not beside the
        // question, nor for an upload the instrument refused.
        if (max > 0 && !cancelShown && FHooks.ShowCancel) {
            FHooks.ShowCancel(true);
            cancelShown = true;
        }
        if (FCancelRequested)
            cancel = true;
    };
    auto done = [&] {
        FComms.OnDownloadProgress = previous;
        if (FHooks.ShowCancel)
            FHooks.ShowCancel(false);
        FUploading = false;
    };

    // The error box names the file, unless the message does already.
    auto reportError = [&](const QString& message) {
        done();
        FDialogs.ErrorReport(message.contains(FileName) ? message
                                                        : message + QStringLiteral("\nFile: ") + FileName);
    };

    // Recorded as `firmware upload` records it, before the box that says how it ended.
    std::optional<TFirmwareImage> image;
    const auto record = [&](uint32_t sent, const QString& outcome,
                            const TRecordedInstrument& instrument = {}) {
        RecordFirmwareUpload(FileName, image->Definition(), FComms.PortName(), sent, outcome,
                             instrument);
    };
    TFlashResult result;
    try {
        image = LoadFirmwareFile(QFile::encodeName(FileName).toStdString());
        const QString version = FHooks.FirmwareVersion ? FHooks.FirmwareVersion() : QString();
        result = FComms.FlashFirmware(*image, FileName, [&](const QString&) {
            return FDialogs.ConfirmOkCancel(FirmwareQuestionText(FileName, *image, version));
        });
    } catch (const EFirmwareUploadInterrupted& e) {
        record(e.SentBytes, FlashInterruptedName(e.Message()));
        reportError(e.Message() + QLatin1Char('\n') + PartialFirmwareText(e.SentBytes, e.TotalLength));
        return;
    } catch (const EConnectionException& e) {
        reportError(e.Message());
        return;
    } catch (const std::exception& e) {
        // An unreadable file, or "Not a valid firmware image." with its reason.
        reportError(QString::fromStdString(e.what()));
        return;
    }
    done();
    switch (result.Outcome) {
    case TFlashOutcome::Completed: {
        TRecordedInstrument now;
        const QString version = ReadVersionAgain(now);
        record(result.SentBytes, FlashOutcomeName(result.Outcome), now);
        FDialogs.Information(CompletedFirmwareText(result.TotalLength) + QLatin1Char('\n') +
                             version);
        break;
    }
    case TFlashOutcome::Refused:
        record(result.SentBytes, FlashOutcomeName(result.Outcome));
        FDialogs.Information(QString::fromLatin1(FirmwareRefusedText));
        break;
    case TFlashOutcome::Cancelled:
        record(result.SentBytes, FlashOutcomeName(result.Outcome));
        FDialogs.Warning(CancelledFirmwareText(result.SentBytes, result.TotalLength));
        break;
    case TFlashOutcome::Declined:
        // Nothing reached the instrument: nothing to record.
        break;
    }
}

QString TFirmwareUpdateFlow::ReadVersionAgain(TRecordedInstrument& instrument) {
    // The instrument's word on what it runs now, not the image's.
    try {
        const TFactorySettings factory = FComms.GetFactorySettings();
        instrument = RecordedInstrument(factory);
        const QString version = VersionText(factory.FirmwareVersion);
        if (FHooks.ShowFirmwareVersion)
            FHooks.ShowFirmwareVersion(version);
        return FirmwareVersionNowText(version);
    } catch (const EConnectionException& e) {
        return FirmwareVersionNotReadText(e.Message());
    }
}

} // namespace pyralo

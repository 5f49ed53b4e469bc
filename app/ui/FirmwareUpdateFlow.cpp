#include "FirmwareUpdateFlow.h"

#include "FirmwareUpload.h"
#include "dmComms.h"

#include <QDir>

namespace pyralo {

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

    TFlashResult result;
    try {
        result = FComms.FlashFirmware(FileName, [this](const QString& text) { return FDialogs.ConfirmOkCancel(text); });
    } catch (const EFirmwareUploadInterrupted& e) {
        done();
        FDialogs.ErrorReport(e.Message() + QLatin1Char('\n') + PartialFirmwareText(e.SentBytes, e.TotalLength));
        return;
    } catch (const EConnectionException& e) {
        done();
        FDialogs.ErrorReport(e.Message());
        return;
    } catch (const std::exception& e) {
        // An unreadable file, or "Not a valid firmware image." with its reason.
        done();
        FDialogs.ErrorReport(QString::fromStdString(e.what()));
        return;
    }
    done();
    switch (result.Outcome) {
    case TFlashOutcome::Completed:
        FDialogs.Information(CompletedFirmwareText(result.TotalLength));
        break;
    case TFlashOutcome::Refused:
        FDialogs.Information(QString::fromLatin1(FirmwareRefusedText));
        break;
    case TFlashOutcome::Cancelled:
        FDialogs.Warning(CancelledFirmwareText(result.SentBytes, result.TotalLength));
        break;
    case TFlashOutcome::Declined:
        break;
    }
}

} // namespace pyralo

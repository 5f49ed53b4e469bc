// The main window's transfers: DOWNLOAD, "Open download..." and the downloads
// dropped on the window (the flow lives in registrations/ui and comes with the
// window parts, made on first use), the firmware update, and leaving while one
// of them runs: the program ends once the transfer has stopped and said how.
#include "frmMain.h"

#include "dmGlobalData.h"
#include "DownloadFlow.h"
#include "DroppedDownloads.h"
#include "FirmwareUpdateFlow.h"
#include "frmSetup.h"
#include "MemoryPanel.h"
#include "SetupWidgets.h"
#include "WindowFitter.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QPushButton>

namespace pyralo {

IDownloads& TMainForm::Downloads() {
    if (FDownloads)
        return *FDownloads;
    TExploreContext context;
    context.GlobalData = FGlobalData.get();
    context.Dialogs = FDialogs;
    context.SeriesColour = [this](const QString& button) {
        return SetupForm().ColorButton(button)->Color();
    };
    context.RegistrationsFolder = [this] { return RegistrationsFolderInEffect(); };
    TDownloadHooks hooks;
    hooks.ShowProgress = [this](uint32_t progress, uint32_t max, bool error) {
        ShowProgress(true, progress, max, error);
    };
    hooks.ShowCancel = [this](bool visible) { btnCancelDownload->setVisible(visible); };
    hooks.Identity = [this] {
        return TExportIdentity{edPyraloSerialNumber->text(), edLastCalDate->text()};
    };
    hooks.ExplorerParent = this;
    hooks.EraseRequested = [this] { return FMemoryPanel->EraseRequested(); };
    hooks.ShowMemoryFill = [this](std::optional<uint32_t> filled) {
        FMemoryPanel->ShowFill(filled);
    };
    FDownloads = Parts().CreateDownloads(*FCommsData, std::move(context), std::move(hooks));
    return *FDownloads;
}

QString TMainForm::RegistrationsFolderInEffect() {
    // The preferences show this folder as the default; it is made when first needed.
    TSetupForm& setup = SetupForm();
    const QString folder = setup.adeDefaultRegistrationsFolder->FolderInEffect();
    if (setup.adeDefaultRegistrationsFolder->Text().trimmed().isEmpty())
        QDir().mkpath(folder);
    return folder;
}

void TMainForm::btnFirmwareUpdateClick() {
    RunReportingErrors(*FDialogs, [this] { FFirmwareFlow->UpdateClick(); });
    LeaveIfAsked(FCloseAfterUpload);
}

void TMainForm::btnDownloadClick() {
    RunReportingErrors(*FDialogs, [this] { Downloads().DownloadClick(); });
    // The erase holds for the download it was ticked for.
    FMemoryPanel->ResetErase();
    LeaveIfAsked(FCloseAfterDownload);
}

void TMainForm::LeaveIfAsked(bool& closeAfter) {
    if (FQuitAfterTransfer) {
        FQuitAfterTransfer = false;
        Quit();
    } else if (closeAfter) {
        closeAfter = false;
        if (close())
            Quit();
    }
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Taken when "Open download..." could be clicked now.
    const auto* open = findChild<QAbstractButton*>(QStringLiteral("btnOpenDownload"));
    if (open && open->isEnabled() && !DroppedDownloads(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(event);
}

void TMainForm::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedDownloads(event->mimeData());
    const auto* open = findChild<QAbstractButton*>(QStringLiteral("btnOpenDownload"));
    if (!open || !open->isEnabled() || files.isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    RunReportingErrors(*FDialogs, [this, files] { Downloads().OpenDownloadFiles(files); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TMainForm::TransferRunning() const {
    return (FDownloads && FDownloads->Downloading()) ||
           (FFirmwareFlow && FFirmwareFlow->Uploading());
}

bool TMainForm::StopTransferToLeave() {
    // A second request while the first is being honoured asks nothing again.
    if (FCloseAfterDownload || FCloseAfterUpload || FQuitAfterTransfer)
        return false;
    if (FDownloads && FDownloads->Downloading()) {
        if (FDialogs->Question(DownloadRunningQuestion) != TAnswer::Yes)
            return false;
        FDownloads->CancelForClose();
        return true;
    }
    if (FFirmwareFlow && FFirmwareFlow->Uploading()) {
        if (FDialogs->Question(UploadRunningQuestion) != TAnswer::Yes)
            return false;
        FFirmwareFlow->CancelClick();
        return true;
    }
    return false;
}

void TMainForm::ExitClick() {
    // Transfers pump events, so EXIT can be pressed during one; the program ends once
    // the transfer has stopped and said how it ended (btnDownloadClick,
    // btnFirmwareUpdateClick).
    if (TransferRunning()) {
        if (StopTransferToLeave())
            FQuitAfterTransfer = true;
        return;
    }
    if (FStation && !FStation->WindowClosing())
        return;
    Quit();
}

void TMainForm::StopForSignal(const std::function<void()>& Leave) {
    if (FDownloads && FDownloads->Downloading()) {
        if (!FCloseAfterDownload) {
            FDownloads->CancelForClose();
            FCloseAfterDownload = true;
        }
        return;
    }
    if (FFirmwareFlow && FFirmwareFlow->Uploading()) {
        if (!FCloseAfterUpload) {
            FFirmwareFlow->CancelClick();
            FCloseAfterUpload = true;
        }
        return;
    }
    Leave();
}

bool TMainForm::FormCloseQuery() {
    if (TransferRunning()) {
        // The transfers pump events, so the close box works during them. The window
        // stays until the transfer has stopped (a download's data kept); then the
        // program ends (btnDownloadClick, btnFirmwareUpdateClick).
        const bool download = FDownloads && FDownloads->Downloading();
        if (StopTransferToLeave())
            (download ? FCloseAfterDownload : FCloseAfterUpload) = true;
        return false;
    }
    // A calibration does not outlive the window: once the operator agreed, the
    // generator off, the instrument out of calibration mode, the operator told.
    if (FStation && !FStation->WindowClosing())
        return false;
    // Client size, so a restore does not grow the window by its frame each time; the
    // normal place also when maximised, so the window comes back from that as it was.
    RunReportingErrors(*FDialogs, [&] {
        FGlobalData->SaveWindowState(objectName(), FWindowFitter->NormalGeometry(), isMaximized());
    });
    return true;
}

} // namespace pyralo

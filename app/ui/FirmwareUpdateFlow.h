// "UPDATE PYRALO FIRMWARE": choose a file, let the link check, confirm and
// upload it with progress and Cancel on the download bar, and say how it ended.
// Whatever way it ends, the user is told whether the instrument got the whole
// image, none of it, or part of it.
#pragma once

#include "UserDialogs.h"

#include <cstdint>
#include <functional>

namespace pyralo {

class TCommsData;

inline constexpr char FirmwareFileDialogTitle[] = "Select a firmware update file";
inline constexpr char FirmwareFileFilter[] =
    "S-record files (*.hex *.s19 *.s28 *.s37 *.srec *.mot);;Binary files (*.bin);;All files (*)";

struct TFirmwareUpdateHooks {
    // The "Cancel" button beside the download progress bar.
    std::function<void(bool Visible)> ShowCancel;
};

class TFirmwareUpdateFlow {
public:
    TFirmwareUpdateFlow(TCommsData& Comms, IUserDialogs& Dialogs, TFirmwareUpdateHooks Hooks);

    // The "UPDATE PYRALO FIRMWARE" button.
    void UpdateClick();
    // The "Cancel" button: the upload stops before its next block.
    void CancelClick() {
        if (FUploading)
            FCancelRequested = true;
    }
    bool Uploading() const { return FUploading; }

private:
    void Upload(const QString& FileName);

    TCommsData& FComms;
    IUserDialogs& FDialogs;
    TFirmwareUpdateHooks FHooks;
    bool FUploading = false;
    bool FCancelRequested = false;
};

} // namespace pyralo

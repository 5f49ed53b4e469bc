// "UPDATE PYRALO FIRMWARE": choose a file, check it, confirm and upload it with
// progress and Cancel on the download bar, and say how it ended. Whatever way it
// ends, the user is told whether the instrument got the whole image, none of it,
// or part of it; after a complete upload the firmware version is read again.
#pragma once

#include "FirmwareImage.h"
#include "StationRecorder.h"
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
    // The firmware version the window shows (read when the link connected or
    // after the last upload), and a new one to show.
    std::function<QString()> FirmwareVersion;
    std::function<void(const QString& Version)> ShowFirmwareVersion;
};

inline constexpr char DoNotUnplugText[] =
    "Do not unplug the PYRALO or switch it off until the upload has finished.";

// The question before an upload: the file, what the image holds and where it
// goes, the firmware the instrument has now, and the warning.
QString FirmwareQuestionText(const QString& FileName, const TFirmwareImage& Image, const QString& CurrentVersion);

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
    // Reads the firmware version, shows it and returns the sentence saying it;
    // instrument: named by what it reports, when it answered.
    QString ReadVersionAgain(TRecordedInstrument& instrument);

    TCommsData& FComms;
    IUserDialogs& FDialogs;
    TFirmwareUpdateHooks FHooks;
    bool FUploading = false;
    bool FCancelRequested = false;
};

} // namespace pyralo

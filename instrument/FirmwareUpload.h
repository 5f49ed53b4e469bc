// What a firmware upload ends in, and its texts. The upload itself is
// TCommsData::FlashFirmware (dmCommsFirmware.cpp).
#pragma once

#include "ConnectionException.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace pyralo {

enum class TFlashOutcome {
    Completed, // every block went out and was acknowledged
    Declined,  // the user did not confirm: nothing was sent
    Refused,   // the instrument is running a registration: no data was sent
    Cancelled, // stopped by the user; the instrument was told to discard the blocks
};

struct TFlashResult {
    TFlashOutcome Outcome = TFlashOutcome::Declined;
    uint32_t TotalLength = 0; // image bytes announced
    uint32_t SentBytes = 0;   // image bytes acknowledged by the instrument
};

// Asked before anything is sent; true to go on.
using TFlashConfirmation = std::function<bool(const QString& Text)>;

inline constexpr char FirmwareRefusedText[] =
    "The PYRALO is in a registration and cannot be updated at the moment.";

// "The firmware from" / the file / "will now be transferred to the target."
QString FirmwareConfirmationText(const QString& Filename);
// "Uploading 1000 bytes."
QString FirmwareUploadStatus(uint32_t TotalLength);

// A data block that got no reply: the instrument holds part of an image. The
// message stays the command's own; the counts say how far it got.
class EFirmwareUploadInterrupted : public EConnectionException {
public:
    EFirmwareUploadInterrupted(const QString& message, uint32_t sentBytes, uint32_t totalLength)
        : EConnectionException(message), SentBytes(sentBytes), TotalLength(totalLength) {}
    uint32_t SentBytes;
    uint32_t TotalLength;
};

// The sentence that follows an interrupted upload's message.
QString PartialFirmwareText(uint32_t SentBytes, uint32_t TotalLength);
// What a cancelled upload reports.
QString CancelledFirmwareText(uint32_t SentBytes, uint32_t TotalLength);
// What a completed upload reports.
QString CompletedFirmwareText(uint32_t TotalLength);
// What follows it: the version the instrument reports when asked afterwards, or
// why it could not be read.
QString FirmwareVersionNowText(const QString& Version);
QString FirmwareVersionNotReadText(const QString& Message);

} // namespace pyralo

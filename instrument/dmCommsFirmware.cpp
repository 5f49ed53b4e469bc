// Uploading a firmware image: the start command with the definition, then the
// image in blocks of FIRMWARECHUNCKSIZE bytes, each its own transaction.
#include "dmComms.h"

#include "ByteCursor.h"
#include "FirmwareImage.h"
#include "FirmwareUpload.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace pyralo {

QString FirmwareConfirmationText(const QString& Filename) {
    return QStringLiteral("The firmware from\n") + Filename + QStringLiteral("\nwill now be transferred to the target.");
}

QString FirmwareUploadStatus(uint32_t TotalLength) { return QStringLiteral("Uploading %1 bytes.").arg(TotalLength); }

QString PartialFirmwareText(uint32_t SentBytes, uint32_t TotalLength) {
    return QStringLiteral("The upload stopped after %1 of %2 bytes: the PYRALO may hold an incomplete firmware. "
                          "Repeat the update before using it.")
        .arg(SentBytes)
        .arg(TotalLength);
}

QString CancelledFirmwareText(uint32_t SentBytes, uint32_t TotalLength) {
    return QStringLiteral("The firmware upload was cancelled after %1 of %2 bytes. The PYRALO was told to "
                          "discard them; repeat the update to replace its firmware.")
        .arg(SentBytes)
        .arg(TotalLength);
}

QString CompletedFirmwareText(uint32_t TotalLength) {
    return QStringLiteral("The firmware upload is complete: %1 bytes were transferred.").arg(TotalLength);
}

QString FirmwareVersionNowText(const QString& Version) {
    return QStringLiteral("The PYRALO now reports firmware version %1.").arg(Version);
}

QString FirmwareVersionNotReadText(const QString& Message) {
    return QStringLiteral("Its firmware version could not be read again: %1").arg(Message);
}

// Loads the file and hands over to the overload below. If loading fails, the progress display is
// reset and the same exception goes on to the caller; nothing has been sent by then.
TFlashResult TCommsData::FlashFirmware(const QString& Filename, const TFlashConfirmation& Confirm) {
    TFirmwareImage image;
    try {
        image = LoadFirmwareFile(QFile::encodeName(Filename).toStdString());
    } catch (...) {
        bool cancel = false;
        if (OnDownloadProgress)
            OnDownloadProgress(this, 0, 0, false, QString(), cancel);
        throw;
    }
    return FlashFirmware(image, Filename, Confirm);
}

// Wraps UploadFirmware so that the progress display is reset on success, refusal, cancel and
// exception alike. CancelRequested links the two: the handler sets it through report, and the
// upload loop reads it by reference.
TFlashResult TCommsData::FlashFirmware(const TFirmwareImage& Image, const QString& Filename,
                                       const TFlashConfirmation& Confirm) {
    bool CancelRequested = false;
    auto report = [&](uint32_t progress, uint32_t max, const QString& status) {
        if (OnDownloadProgress)
            OnDownloadProgress(this, progress, max, false, status, CancelRequested);
    };
    TFlashResult result;
    try {
        result = UploadFirmware(Image, Filename, Confirm, report, CancelRequested);
    } catch (...) {
        // The caller's progress display is reset on every way out.
        report(0, 0, QString());
        throw;
    }
    report(0, 0, QString());
    return result;
}

// Checks the image, asks for confirmation, sends the start command and then the blocks in address
// order. Refusal and cancel come back as an Outcome; a bad image or a broken connection is thrown.
TFlashResult TCommsData::UploadFirmware(const TFirmwareImage& Image, const QString& Filename,
                                        const TFlashConfirmation& Confirm, const TFlashProgress& report,
                                        bool& CancelRequested) {
    TFlashResult result;
    // A bad image must never reach the instrument.
    if (!Image.Valid())
        throw EFirmwareImageError(Image.Image->MapErrorReason());
    // A missing Confirm counts as a no. The result then goes back as constructed, before anything
    // has been sent.
    if (!Confirm || !Confirm(FirmwareConfirmationText(Filename)))
        return result;

    const TFlashImage& memory = *Image.Image;
    const TFirmwareDefinition F = Image.Definition();
    result.TotalLength = F.TotalLength;

    // Two guard bytes come first, then the definition, which fills the rest exactly.
    std::array<uint8_t, 2 + TFirmwareDefinition::Size> start{};
    TByteWriter writer(start);
    writer.u16(Secrets.FirmwareStartGuard);
    const auto definition = F.toBytes();
    writer.bytes(definition.data(), definition.size());
    // The first reply byte decides: 0 means the instrument refused, and no block follows.
    const uint8_t T = Transact(Cmd::FirmwareStart, start)[0];
    if (T == 0) {
        result.Outcome = TFlashOutcome::Refused;
        return result;
    }

    const QString status = FirmwareUploadStatus(F.TotalLength);
    // Must be cleared before the report below, because the handler may already cancel there; the
    // loop then stops before its first block.
    CancelRequested = false;
    report(0, F.TotalLength, status);

    std::array<uint8_t, FIRMWARECHUNCKSIZE> block{};
    const uint64_t first = memory.FirstUsedAddress();
    const uint64_t last = memory.LastUsedAddress();
    // The addresses are 64 bits wide so the loop can end: with last at 0xFFFFFFFF, a 32-bit
    // Address would wrap round and never exceed it. Blocks start at the first used address, not at
    // 0.
    for (uint64_t Address = first; Address <= last; Address += FIRMWARECHUNCKSIZE) {
        // A cancel stops before the next block: a complete image would already
        // be the instrument's, and a cancellation after it would come too late.
        if (CancelRequested) {
            // Sits outside the try below, so a connection failure here reaches the caller
            // unchanged and not as an interrupted upload.
            Transact(Cmd::FirmwareCancel);
            result.Outcome = TFlashOutcome::Cancelled;
            return result;
        }
        // Past the last used address the block is filled from the map.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = memory.GetMemory(static_cast<uint32_t>(std::min<uint64_t>(Address + i, UINT32_MAX)));
        try {
            Transact(Cmd::FirmwareData, block);
        } catch (const EConnectionException& e) {
            // SentBytes still holds the count up to the block before, so the failed block is not
            // included.
            throw EFirmwareUploadInterrupted(e.Message(), result.SentBytes, F.TotalLength);
        }
        // The last block may reach past the image, hence the cap: with blocks of 256 bytes and a
        // TotalLength of 600 the counts would be 256, 512 and 600.
        result.SentBytes = static_cast<uint32_t>(std::min<uint64_t>(Address + FIRMWARECHUNCKSIZE - first, F.TotalLength));
        report(result.SentBytes, F.TotalLength, status);
    }
    // A cancel set during the report of the last block is not looked at any more, so the upload
    // counts as completed.
    result.Outcome = TFlashOutcome::Completed;
    return result;
}

} // namespace pyralo

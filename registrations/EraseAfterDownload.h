// Erasing the instrument's memory after a download, only when nothing can be lost:
// the readout reached the memory's end with every item placed; its raw file is
// on disk (the file and its folder synced), read back from there and decoded with
// every registration whole and exactly as it came; the user agreed; and the
// instrument holds no more than the readout started with (a running registration
// adds to it). Every refusal leaves the instrument untouched. The window and
// pyralo2-cli both erase through EraseMemoryAfterDownload; the erase guard is the
// link's (the administrator's settings), never seen here.
#pragma once

#include "QvTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace pyralo {

class TCommsData;

enum class TEraseOutcome {
    Erased,   // the instrument confirmed the erase
    Declined, // the user said no
    Refused,  // a condition did not hold: nothing was sent
    Failed,   // the erase was sent and not confirmed: the memory may or may not be erased
};

struct TEraseResult {
    TEraseOutcome Outcome = TEraseOutcome::Refused;
    // One or two sentences for the user: what happened and where the data is.
    QString Text;
    // The filled byte count read after an erase; none when not read.
    std::optional<uint32_t> FilledAfter;
    // For the station records: "erased", "declined", "refused: ...", "failed: ...".
    QString RecordText() const;
};

// What a download left, for the decision.
struct TKeptDownload {
    const TRegistrations* Registrations = nullptr; // as they came
    QStringList Skipped;                           // items the readout could not place
    bool Complete = false;                         // the readout reached the memory's end
    QString Stopped;           // why it did not, in words ("the download was cancelled")
    QString File;              // the raw file; empty when it could not be written
    uint32_t ReadoutBytes = 0; // the byte count the readout started with
};

// The question asked before erasing; it names the file that keeps the data.
QString EraseQuestion(const QString& File, size_t Registrations);

// Flushes the file and then its folder (the entry that names it) to the disk.
// Throws ERawDownloadFileError.
void SyncFileAndFolder(const QString& File);

// Why Kept.File does not hold the download whole; empty when it does. Reads the
// file back from the disk, not from what the program still holds.
QString KeptDownloadProblem(const TKeptDownload& Kept);

// The whole sequence above; Confirm is asked only once everything else holds.
TEraseResult EraseMemoryAfterDownload(TCommsData& Link, const TKeptDownload& Kept,
                                      const std::function<bool(const QString& Question)>& Confirm);

} // namespace pyralo

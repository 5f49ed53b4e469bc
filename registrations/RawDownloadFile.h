// The raw registrations of one download, kept in a file so nothing downloaded is
// lost and a download can be opened again later.
//
// Layout (little-endian): "PYRALODL" magic, u16 format version, u16 flags (bit 0:
// the download was cut off, so the file holds only what came before);
// the payload: instrument serial number and calibration date (u32 byte count +
// UTF-8 each), download time (i64 milliseconds since 1970-01-01 UTC), from
// version 2 the clocks at the download's start (u8 1 when read, else 0 and zeros:
// the instrument's 8-byte clock record as it came, the PC's time as i64
// milliseconds since 1970-01-01 UTC and its zone's i32 offset from UTC in seconds),
// u32 registration count, and per registration its 644 header bytes, a u32
// record count and the 12-byte records; then u64 payload length and u32 CRC-32
// of the payload. Version 1 files (without the clocks) still open.
#pragma once

#include "ClockReading.h"
#include "QvTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace pyralo {

class ERawDownloadFileError : public std::runtime_error {
public:
    explicit ERawDownloadFileError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The load was stopped by its progress callback.
class ERawDownloadCancelled : public std::runtime_error {
public:
    explicit ERawDownloadCancelled(const QString& FileName)
        : std::runtime_error(QStringLiteral("Opening \"%1\" was cancelled").arg(FileName).toStdString()) {}
};

struct TRawDownload {
    QString SerialNumber;
    QString CalibrationDate; // as the main window shows it
    QDateTime DownloadTime;
    TRegistrations Registrations;
    bool Partial = false; // the download ended early (a pulled cable, a silent instrument)
    // The instrument's clock beside the PC's at the download's start; none in
    // files of version 1 and when the instrument did not answer.
    std::optional<TClockReading> Clock;
};

// No download comes near this; a larger file is refused before it is read.
inline constexpr qint64 MaxRawDownloadFileSize = qint64(1) << 30;

inline const QString RawDownloadFileExtension = QStringLiteral(".pyralo");

// Written atomically: an error leaves any earlier file of that name untouched.
void SaveRawDownload(const QString& FileName, const TRawDownload& Download);
// A file that is not one of ours, truncated, corrupt or of a newer version gives
// an ERawDownloadFileError saying which. Only regular files are opened (a FIFO
// would block, a link to /dev/zero would never end), and the header is checked
// before anything else is read. The records are read straight into the
// registrations (the file is never held whole besides them); Progress, when
// given, is told the payload bytes read so far after every piece and stops the
// load with an ERawDownloadCancelled when it returns false.
using TLoadProgress = std::function<bool(uint64_t Done, uint64_t Total)>;
TRawDownload LoadRawDownload(const QString& FileName, const TLoadProgress& Progress = {});

// "PY-0012345_2026-12-16_10-30-00.pyralo": characters no file name may hold become '_'.
// A cut-off download's name ends in "_partial", so a file listing tells it apart.
QString DefaultDownloadFileName(const QString& SerialNumber, const QDateTime& DownloadTime, bool Partial = false);
// The default name in Folder, with "-2", "-3", ... before the extension when a
// file of that name is there already (two downloads in the same second).
QString UniqueDownloadFilePath(const QString& Folder, const QString& SerialNumber, const QDateTime& DownloadTime,
                               bool Partial = false);

} // namespace pyralo

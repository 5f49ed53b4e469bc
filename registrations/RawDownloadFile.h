// The raw registrations of one download, kept in a file so nothing downloaded is
// lost and a download can be opened again later.
//
// Layout (little-endian): "PYRALODL" magic, u16 format version, u16 reserved;
// the payload: instrument serial number and calibration date (u32 byte count +
// UTF-8 each), download time (i64 milliseconds since 1970-01-01 UTC), u32
// registration count, and per registration its 644 header bytes, a u32 record
// count and the 12-byte records; then u64 payload length and u32 CRC-32 of the payload.
#pragma once

#include "QvTypes.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace pyralo {

class ERawDownloadFileError : public std::runtime_error {
public:
    explicit ERawDownloadFileError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

struct TRawDownload {
    QString SerialNumber;
    QString CalibrationDate; // as the main window shows it
    QDateTime DownloadTime;
    TRegistrations Registrations;
};

inline const QString RawDownloadFileExtension = QStringLiteral(".pyralo");

// Written atomically: an error leaves any earlier file of that name untouched.
void SaveRawDownload(const QString& FileName, const TRawDownload& Download);
// A file that is not one of ours, truncated, corrupt or of a newer version gives
// an ERawDownloadFileError saying which.
TRawDownload LoadRawDownload(const QString& FileName);

// "PY-0012345_2026-12-16_10-30-00.pyralo": characters no file name may hold become '_'.
QString DefaultDownloadFileName(const QString& SerialNumber, const QDateTime& DownloadTime);

} // namespace pyralo

// The results of a calibration as JSON, for a lab's own records and tools:
// device, serial, date, operator, meter, the points as found and as left, and
// the factors (offset/span per gain "1x".."64x") as found and as left.
#pragma once

#include "CalibrationResults.h"

#include <QByteArray>
#include <QJsonObject>

namespace pyralo {

QJsonObject certificateJson(const TCalibrationResults& results);
// Written complete or not at all. Throws ECertificateError.
void writeCertificateJson(const QString& path, const TCalibrationResults& results);

// The larger files are refused unread: a results file is a few kilobytes.
inline constexpr qint64 MaxResultsJsonBytes = 1 << 20;

// The results back from such a file, to make the certificate again. Throws
// ECertificateError naming the file and what is wrong: not there, not a
// regular file, too large, not JSON, a field missing or of the wrong type.
TCalibrationResults readCertificateJson(const QString& path);
// The same checks on the bytes of such a file; path only names it in errors.
TCalibrationResults parseCertificateJson(const QByteArray& bytes, const QString& path);

} // namespace pyralo

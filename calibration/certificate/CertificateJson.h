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

} // namespace pyralo

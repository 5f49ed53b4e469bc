// The fields of a calibration event, from the calibration run's record.
#pragma once

#include "RecordFacts.h"

#include "CalibrationRun.h"
#include "Certificate.h"

namespace pyralo {

// result: "completed", or why the run or its certificate failed.
QJsonObject CalibrationPayload(const TCalibrationRecord& record,
                               const TCertificateReport& certificate, const QString& result);

// "completed", "completed; certificate failed: ...", "aborted: ..." or "failed: ...".
QString CalibrationResultText(TRunEnd end, const QString& endMessage,
                              const QString& certificateError);

} // namespace pyralo

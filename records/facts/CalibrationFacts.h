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

// From now on every run of `run` that ends leaves its calibration event, made
// from the run's record and what its certificate maker wrote during the run.
// The CALIBRATION page and `pyralo2-cli calibrate` both call this once for
// their run, so both record a calibration alike.
void RecordCalibrationEvents(TCalibrationRun& run);

} // namespace pyralo

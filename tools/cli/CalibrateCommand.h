// pyralo2-cli calibrate: the whole two-cycle calibration, unattended.
//   calibrate --meter HOST[:PORT] --operator NAME [--printer NAME]
//             [--new-from-factory] [--meter-interval MS] [--json]
// The generator comes from PYRALO_GENERATOR (or the USB device). The factors
// are stored, the certificate files written, and the per-gain results printed;
// progress (the step and what it waits for) goes to standard error.
#pragma once

#include "CliOptions.h"
#include "Laboratory.h"

#include <QTextStream>

namespace pyralo {
class TCommsData;
}

namespace pyralo::cli {

bool IsCalibrateCommand(const TCliOptions& options);
// Throws EUsageError for a malformed command.
void ValidateCalibrateCommand(const TCliOptions& options);
// Exit status: 0 calibrated (and certificate made), 1 failed (the message on err).
// laboratory: who issues the digital certificate (the administrator's settings).
int RunCalibrateCommand(TCommsData& link, const TCliOptions& options, const TLaboratory& laboratory,
                        QTextStream& out, QTextStream& err);

} // namespace pyralo::cli

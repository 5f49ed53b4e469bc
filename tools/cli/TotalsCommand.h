// pyralo2-cli totals DOWNLOAD.pyralo --per hour|day|month [--json] [--out FILE]
// The totals of a saved download per hour, day or month, as the data explorer
// shows them (the same library call). Needs no instrument.
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo::cli {

bool IsTotalsCommand(const TCliOptions& options);
// A malformed command is an EUsageError, thrown before anything is read. Exit status 0, or 1 when
// the download cannot be read or the file not written (the reason on err). Notes (channels left
// out, periods without data) go to err.
int RunTotalsCommand(const TCliOptions& options, QTextStream& out, QTextStream& err);

} // namespace pyralo::cli

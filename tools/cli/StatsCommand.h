// pyralo2-cli stats DOWNLOAD.pyralo [...] --from DATETIME --to DATETIME
//                   [--registration N] [--json]
// The minimum, mean and maximum of every recorded series over the time steps
// between two times, as the data explorer's cursors A and B show them (the same
// library call, StepStatistics.h). Needs no instrument.
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo::cli {

bool IsStatsCommand(const TCliOptions& options);
// A malformed command is an EUsageError, thrown before anything is read. Exit status 0, or 1 when
// a download cannot be read or no time step lies between the two times (the reason on err).
int RunStatsCommand(const TCliOptions& options, QTextStream& out, QTextStream& err);

} // namespace pyralo::cli

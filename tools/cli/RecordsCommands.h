// The station records from the command line, and the recorder every command
// that changes or reads out an instrument writes its event through.
//   history [SERIAL] [--since DATE] [--json]
//   due [--within DAYS] [--json]
//   records status [--json]
//   records push
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo {
class TGlobalData;
}

namespace pyralo::cli {

bool IsRecordsCommand(const TCliOptions& options);
// Throws EUsageError.
void ValidateRecordsCommand(const TCliOptions& options);
// Exit status: 0 done, 1 failed (the message on err).
int RunRecordsCommand(const TCliOptions& options, const TGlobalData& service, QTextStream& out,
                      QTextStream& err);

} // namespace pyralo::cli

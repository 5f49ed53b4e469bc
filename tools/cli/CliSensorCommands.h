// pyralo2-cli's sensor table and comparison commands:
//   sensors get [--out FILE.xml]   sensors put FILE.xml   compare
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo {
class TCommsData;
}

namespace pyralo::cli {

// True when the command is one of these, with the right arguments.
bool IsSensorCommand(const QStringList& command);
// Throws on failure with the message to print; EUsageError for a wrong command.
void RunSensorCommand(TCommsData& link, const TCliOptions& options, QTextStream& out);

} // namespace pyralo::cli

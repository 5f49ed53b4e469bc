// The calibration station's commands of pyralo2-cli: the reference multimeter and
// the voltage generator. They need no instrument, so they run before any link is
// opened.
//   meter list [--meters FILE]
//   meter read --meter HOST[:PORT]
//   generator list | init | set VOLTS | on | off
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo::cli {

bool IsStationCommand(const TCliOptions& options);

// Exit status: 0 done, 1 failed (the message on err), 2 usage error.
int RunStationCommand(const TCliOptions& options, QTextStream& out, QTextStream& err);

} // namespace pyralo::cli

// "firmware check FILE [--json]" and "firmware upload FILE --yes" of pyralo2-cli.
#pragma once

#include "CliOptions.h"

#include <QTextStream>

#include <functional>

namespace pyralo {
class TCommsData;
}

namespace pyralo::cli {

bool IsFirmwareCommand(const TCliOptions& options);
// EUsageError for a wrong form; an upload without --yes names the option.
void ValidateFirmwareCommand(const TCliOptions& options);

// Runs the command and returns the exit status. The image is loaded and checked
// before OpenLink is called, so an invalid image never reaches the instrument;
// "check" never opens the link.
int RunFirmwareCommand(const TCliOptions& options, const std::function<void(TCommsData&)>& OpenLink,
                       QTextStream& out, QTextStream& err);

} // namespace pyralo::cli

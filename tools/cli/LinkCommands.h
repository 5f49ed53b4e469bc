// The commands of pyralo2-cli that only talk to the instrument over its link:
// identity, clock get/set, calibration get/defaults/store, memory. They need Qt Core,
// the serial port and the instrument library only, so pyralo2-cli-link serves
// them without loading what the other commands need (widgets, printing, the
// certificate); the full program runs the same functions.
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo {
class TCommsData;
class TGlobalData;
} // namespace pyralo

namespace pyralo::cli {

// True for a command line whose command is one of the link commands (by its
// first word: its arguments may still be wrong).
bool IsLinkCommand(const TCliOptions& options);

// True when the command and its arguments make one of the link commands.
bool IsValidLinkCommandLine(const QStringList& command);

// Checks a link command's arguments before anything is opened; EUsageError.
void ValidateLinkCommand(const TCliOptions& options);

// Runs a checked link command on an open link; results to out, throws on failure.
void RunLinkCommand(TCommsData& link, const TCliOptions& options, QTextStream& out);

// A link command from its checks to its result: the usage check, the service
// level, the port, the command. Writes what went wrong to err and returns the
// exit status (0, 1 failed, 2 usage).
int RunLinkCommandLine(const TCliOptions& options, const TGlobalData& service, QTextStream& out,
                       QTextStream& err);

// Parses "YYYY-MM-DDTHH:MM:SS" strictly; throws EUsageError otherwise.
double ParseClockArgument(const QString& text);

} // namespace pyralo::cli

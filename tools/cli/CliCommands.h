// The commands of pyralo2-cli, on an open link. Each writes its result to `out`
// (plain text or one JSON object) and throws on failure.
#pragma once

#include "CliOptions.h"

#include <QTextStream>

namespace pyralo {
class TCommsData;
class TGlobalData;
}

namespace pyralo::cli {

// Checks the command and its arguments before anything is opened; EUsageError.
void ValidateCliCommand(const TCliOptions& options);

// Warnings (items skipped in a download) go to err; results to out.
void RunCliCommand(TCommsData& link, const TCliOptions& options, QTextStream& out, QTextStream& err);

// export and doctor run without an instrument.
bool CommandNeedsInstrument(const TCliOptions& options);
// service: the settings and the service level doctor reports.
void RunOfflineCommand(const TCliOptions& options, const TGlobalData& service, QTextStream& out,
                       QTextStream& err);

// The station's state in plain words (Doctor.cpp); --json gives one object.
void RunDoctor(const TCliOptions& options, const TGlobalData& service, QTextStream& out);

} // namespace pyralo::cli

// pyralo2-cli export: saved downloads (one or several of one instrument, merged
// into one timeline as the explorer merges them) to CSV or a workbook, whole or
// only some registrations or a time range, in the instrument's times or moved
// onto the PC's clock. Needs no instrument.
#pragma once

#include "CliOptions.h"
#include "ExportSelection.h"
#include "Totals.h"

#include <QStringList>
#include <QTextStream>

#include <vector>

namespace pyralo::cli {

struct TExportCommand {
    QStringList Sources;
    QString Out;
    // Registration numbers as the user gave them, from 1 in timeline order.
    std::vector<int> Registrations;
    std::optional<TWallSeconds> From, To;
    // Times moved onto the PC's clock by the offset the download recorded.
    bool ShiftClock = false;
    // The totals of the exported rows after them.
    std::optional<TTotalsPeriod> TotalsPer;
};

// Whether the command line is an export at all (it may still be malformed).
bool IsExportCommand(const QStringList& Command);
// The export's arguments; an EUsageError for anything malformed.
TExportCommand ParseExportCommand(const QStringList& Command);
void RunExportCommand(const TCliOptions& Options, QTextStream& Out, QTextStream& Err);

} // namespace pyralo::cli

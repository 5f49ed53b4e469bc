// Writing all registrations of one download to a file: CSV text, an .xlsx
// workbook or an .xls workbook, chosen by the file name's extension.
#pragma once

#include "ExportLayout.h"
#include "ExportSelection.h"
#include "FileParser.h"

#include <QString>

#include <stdexcept>
#include <string>

namespace pyralo {

// Every export failure, with a message fit to show to the user. A failed export
// leaves no partial file and the earlier file of that name, if any, untouched.
class EExportError : public std::runtime_error {
public:
    explicit EExportError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

enum class TExportFormat { Csv, Xls, Xlsx };

// ".xls" and ".xlsx" in any case give those workbooks; every other name, one
// without an extension included, gives CSV.
TExportFormat ExportFormatFor(const QString& FileName);

// Whether this build can write the older .xls format.
bool XlsExportAvailable();

// Selection decides which registrations and rows are written (all by default);
// a selection that holds nothing is refused before any file is touched. Settings
// move the written times (the selection is in the instrument's own times) and
// add the totals.  Without either the file is what it always was.
void ExportData(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                const TExportSelection& Selection = {}, const TExportSettings& Settings = {});
void ExportDataCSV(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                   const TExportSelection& Selection = {}, const TExportSettings& Settings = {});
void ExportDataXlsx(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                    const TExportSelection& Selection = {}, const TExportSettings& Settings = {});
void ExportDataXls(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                   const TExportSelection& Selection = {}, const TExportSettings& Settings = {});

// The totals alone, CSV or a workbook by the file name's extension as above.
void ExportTotals(const TTotals& Totals, const QString& FileName);
void ExportTotalsCSV(const TTotals& Totals, const QString& FileName);
void ExportTotalsXlsx(const TTotals& Totals, const QString& FileName);
void ExportTotalsXls(const TTotals& Totals, const QString& FileName);

// The totals an export with these settings writes after the pieces; none when
// the settings ask for none.
std::optional<TTotals> ExportedTotals(const std::vector<TExportPiece>& Pieces,
                                      const TExportSettings& Settings);

} // namespace pyralo

// Writing all registrations of one download to a file: CSV text, an .xlsx
// workbook or an .xls workbook, chosen by the file name's extension.
#pragma once

#include "ExportLayout.h"
#include "FileParser.h"
#include "Totals.h"

#include <QString>

#include <optional>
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

// With TotalsPer, the totals of the exported registrations follow them: a block
// after the last registration in CSV, worksheets after theirs in a workbook.
// Without, the file is what it always was.
void ExportData(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                std::optional<TTotalsPeriod> TotalsPer = std::nullopt);
void ExportDataCSV(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                   const TTotals* Totals = nullptr);
void ExportDataXlsx(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                    const TTotals* Totals = nullptr);
void ExportDataXls(const TParser& Parser, const QString& FileName, const TExportIdentity& Identity,
                   const TTotals* Totals = nullptr);

// The totals alone, CSV or a workbook by the file name's extension as above.
void ExportTotals(const TTotals& Totals, const QString& FileName);
void ExportTotalsCSV(const TTotals& Totals, const QString& FileName);
void ExportTotalsXlsx(const TTotals& Totals, const QString& FileName);
void ExportTotalsXls(const TTotals& Totals, const QString& FileName);

} // namespace pyralo

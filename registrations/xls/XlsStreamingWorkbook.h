// An .xls workbook written without keeping its cells, so memory does not grow with the
// number of rows. The caller produces the cells twice, the same both times: first to
// sum each sheet up (sizes, dimensions, shared strings), then to write them straight
// into the compound file. The bytes equal those of a TXlsWorkbook given the same cells.
//
//   TXlsStreamingWorkbook book;
//   fill(book);                                  // addSheet, setColumnWidth, write...
//   book.save("out.xls", [&] { fill(book); });   // the same calls again
//
// Cells come row by row and, within a row, column by column, each at most once.
#pragma once

#include "XlsBiffWriter.h"
#include "XlsWorkbook.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pyralo {

class TXlsStreamingWorkbook {
public:
    TXlsStreamingWorkbook() = default;
    ~TXlsStreamingWorkbook();
    TXlsStreamingWorkbook(const TXlsStreamingWorkbook&) = delete;
    TXlsStreamingWorkbook& operator=(const TXlsStreamingWorkbook&) = delete;

    // As TXlsWorkbook and TXlsSheet, with the same checks and errors.
    void addSheet(std::string_view name);
    void setColumnWidth(int col, double widthInCharacters);
    void writeLabel(int row, int col, std::string_view text, TXlsCellFormat format = {});
    void writeNumber(int row, int col, double value, TXlsCellFormat format = {});
    void writeDate(int row, int col, double serialDays);
    void writeDateTime(int row, int col, double serialDays);
    void writeMergedLabel(int firstRow, int firstCol, int lastRow, int lastCol,
                          std::string_view text, TXlsCellFormat format = {.centred = true});

    size_t sheetCount() const { return FNames.size(); }

    // FillAgain must repeat the calls made so far. A workbook needs at least one sheet.
    void write(std::ostream& out, const std::function<void()>& fillAgain);
    // Writes a temporary file beside Path and renames it into place when complete.
    void save(const std::filesystem::path& path, const std::function<void()>& fillAgain);

private:
    TXlsSheet& sheet();
    // Hands the cells the current sheet just received on, in order, and forgets them.
    void take();
    void endSheet();

    TSharedStringTable FStrings;
    std::vector<std::string> FNames;
    std::vector<TXlsSheetSummary> FSummaries;
    std::unique_ptr<TXlsSheet> FSheet; // the sheet being filled, without its earlier cells
    TXlsCellRecords FMeasure;
    TXlsSheetSummary FSummaryInProgress;
    std::vector<TXlsCell> FTaken;
    TXlsStreamWriter* FWriter = nullptr; // while writing
    size_t FWritten = 0;                 // sheets begun while writing
    bool FHasLast = false;
    uint16_t FLastRow = 0;
    uint8_t FLastCol = 0;
};

} // namespace pyralo

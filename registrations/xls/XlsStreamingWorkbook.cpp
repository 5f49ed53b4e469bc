/*
 * Drives the caller's two passes over the same cells. In the first, addSheet() and the write
 * methods pass cells through a TXlsSheet for its checks, and take() moves them into FMeasure and
 * the summary in progress; endSheet() files the finished summary. write() then builds a
 * TXlsStreamWriter from the summaries and runs fillAgain, during which FWriter is set and the same
 * methods send the cells to the output instead.
 */
#include "XlsStreamingWorkbook.h"

#include "AtomicFile.h"
#include "CompoundFile.h"
#include "SheetName.h"

namespace pyralo {

TXlsStreamingWorkbook::~TXlsStreamingWorkbook() = default;

TXlsSheet& TXlsStreamingWorkbook::sheet() {
    if (!FSheet)
        throw EXlsError("Add a worksheet before writing cells.");
    return *FSheet;
}

void TXlsStreamingWorkbook::addSheet(std::string_view name) {
    if (FWriter) {
        // The globals already list the sheets by name and position, so the second pass must bring
        // them in the same order. Names were validated in the first pass and are only compared
        // here.
        if (FWritten >= FSummaries.size() || FSummaries[FWritten].name != name)
            throw std::logic_error("xls cells produced differently the second time");
        FWriter->beginSheet(FWritten++);
    } else {
        if (FSheet)
            endSheet();
        ValidateSheetName(name, FNames);
        FNames.emplace_back(name);
        FMeasure = TXlsCellRecords();
    }
    // A fresh sheet for either pass, sharing the string table so that labels of all sheets index
    // the same table.
    FSheet.reset(new TXlsSheet(std::string(name), FStrings));
    FHasLast = false;
}

void TXlsStreamingWorkbook::take() {
    // At most the one or two cells of the last call; forgotten even when refused.
    FTaken.clear();
    FTaken.swap(FSheet->FCells); // both keep their capacity: no allocation per cell
    for (const TXlsCell& cell : FTaken) {
        // After row 5, column 3, both (5, 3) and (5, 2) are refused, while (5, 4) and (6, 0) pass.
        // The row grouping and the summary both depend on this order. The message counts from 1,
        // as users see rows.
        if (FHasLast && (cell.row < FLastRow || (cell.row == FLastRow && cell.col <= FLastCol)))
            throw EXlsError("Cannot write row " + std::to_string(cell.row + 1) + ", column " +
                            std::to_string(cell.col + 1) +
                            ": cells must be written in order, each once.");
        FHasLast = true;
        FLastRow = cell.row;
        FLastCol = cell.col;
        if (FWriter) {
            FWriter->add(cell);
        } else {
            FMeasure.add(cell);
            FSummaryInProgress.count(cell);
        }
    }
}

void TXlsStreamingWorkbook::endSheet() {
    // Ends the last row first; until then size() lacks its records.
    FMeasure.finish();
    FSummaryInProgress.name = FSheet->FName;
    FSummaryInProgress.columnWidths = FSheet->FColumnWidths;
    FSummaryInProgress.merged = FSheet->FMerged;
    FSummaryInProgress.cellRecordsSize = FMeasure.size();
    FSummaries.push_back(std::move(FSummaryInProgress));
    FSummaryInProgress = {};
}

// No take() here, as no cell arises. The width stays in the sheet until endSheet() copies it to
// the summary; in the second pass the writer uses that summary, so the repeated call changes
// nothing in the output.
void TXlsStreamingWorkbook::setColumnWidth(int col, double widthInCharacters) {
    sheet().setColumnWidth(col, widthInCharacters);
}

void TXlsStreamingWorkbook::writeLabel(int row, int col, std::string_view text,
                                       TXlsCellFormat format) {
    sheet().writeLabel(row, col, text, format);
    take();
}

void TXlsStreamingWorkbook::writeNumber(int row, int col, double value, TXlsCellFormat format) {
    sheet().writeNumber(row, col, value, format);
    take();
}

void TXlsStreamingWorkbook::writeDate(int row, int col, double serialDays) {
    sheet().writeDate(row, col, serialDays);
    take();
}

void TXlsStreamingWorkbook::writeDateTime(int row, int col, double serialDays) {
    sheet().writeDateTime(row, col, serialDays);
    take();
}

void TXlsStreamingWorkbook::writeMergedLabel(int firstRow, int firstCol, int lastRow, int lastCol,
                                             std::string_view text, TXlsCellFormat format) {
    sheet().writeMergedLabel(firstRow, firstCol, lastRow, lastCol, text, format);
    take();
}

void TXlsStreamingWorkbook::write(std::ostream& out, const std::function<void()>& fillAgain) {
    // Closes the last sheet of the first pass. The size comparison keeps a second write() from
    // filing it again, since FSheet is then left over from the previous writing pass.
    if (FSheet && !FWriter && FSummaries.size() < FNames.size())
        endSheet();
    TXlsStreamWriter writer(FStrings, FSummaries);
    WriteCompoundFile(out, writer.streamSize(), [&](std::ostream& stream) {
        writer.start(stream);
        FWriter = &writer;
        FWritten = 0;
        // Without a current sheet, a fillAgain that writes cells before addSheet() gets an error
        // from sheet().
        FSheet.reset();
        try {
            fillAgain();
        } catch (...) {
            // The writer is local to this call, so the pointer must not outlive it, even when
            // fillAgain fails.
            FWriter = nullptr;
            throw;
        }
        FWriter = nullptr;
        // Catches a second pass with too few sheets; one too many is caught in addSheet().
        if (FWritten != FSummaries.size())
            throw std::logic_error("xls cells produced differently the second time");
        writer.finish();
    });
}

void TXlsStreamingWorkbook::save(const std::filesystem::path& path,
                                 const std::function<void()>& fillAgain) {
    WriteFileAtomically(path, [&](std::ostream& out) { write(out, fillAgain); });
}

} // namespace pyralo

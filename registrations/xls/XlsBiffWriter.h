// Serializes a workbook as a BIFF8 "Workbook" stream inside a compound file. The globals
// (with the shared strings) are built in memory; the sheets are streamed straight to the
// output. Everything the globals and a sheet's records around its cells need is known
// beforehand from a summary of each sheet, so the cells themselves can come twice: once
// to be summed up, once to be written (TXlsStreamingWorkbook), or from memory (TXlsWorkbook).
#pragma once

#include "BiffRecordWriter.h"
#include "SharedStringTable.h"
#include "XlsWorkbook.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pyralo {

struct TXlsSheetSummary {
    std::string name;
    std::map<int, uint16_t> columnWidths; // 1/256 character
    std::vector<TXlsRange> merged;
    bool hasCells = false;
    uint16_t firstRow = 0, lastRow = 0; // of the first and the last cell
    uint8_t minCol = 0, maxCol = 0;
    uint32_t labelCount = 0;
    uint64_t cellRecordsSize = 0;

    // Takes a cell into the dimensions and counts; cells come in ascending order.
    void count(const TXlsCell& cell);
};

// Turns the cells of a sheet, in ascending order, into cell records: adjacent numbers
// of a row that are exact as RK numbers become one MULRK record. Without an output it
// only measures, so the size computed ahead and the writing cannot disagree.
class TXlsCellRecords {
public:
    explicit TXlsCellRecords(TBiffRecordWriter* out = nullptr) : FOut(out) {}
    void add(const TXlsCell& cell) {
        if (!FRow.empty() && cell.row != FRow.front().row)
            flushRow();
        FRow.push_back(cell);
    }
    // Ends the last row; then size() is the size of all records.
    void finish() { flushRow(); }
    uint64_t size() const { return FSize; }

private:
    void flushRow();

    TBiffRecordWriter* FOut;
    std::vector<TXlsCell> FRow; // at most 256 cells: one row
    uint64_t FSize = 0;
};

// The stream of a workbook whose sheets are all summed up.
class TXlsStreamWriter {
public:
    // Throws EXlsError when the workbook needs no sheet or is too large for the format.
    TXlsStreamWriter(const TSharedStringTable& strings, std::vector<TXlsSheetSummary> sheets);

    uint64_t streamSize() const { return FStreamSize; }

    // Writing: start(), then per sheet in order beginSheet() and its cells, then finish().
    void start(std::ostream& out);
    void beginSheet(size_t index);
    void add(const TXlsCell& cell) { FCells.add(cell); }
    void finish();

private:
    void endSheet();

    const TSharedStringTable& FStrings;
    std::vector<TXlsSheetSummary> FSheets;
    std::vector<uint64_t> FSheetSizes;
    TBiffRecordWriter FGlobals;
    uint64_t FStreamSize = 0;

    std::ostream* FOut = nullptr;
    std::unique_ptr<TBiffRecordWriter> FSheetOut;
    TXlsCellRecords FCells;
    size_t FSheet = 0;
    bool FSheetOpen = false;
};

} // namespace pyralo

// A streaming .xlsx writer: cells go straight into the compressed sheet as they come,
// so memory does not grow with the number of rows.
//
//   TXlsxWorkbookWriter book("/tmp/.out.xlsx.X1", "out.xlsx");
//   book.addSheet("Data");
//   book.setColumnWidth(0, 20);              // before the sheet's first cell
//   book.label(0, 0, "Time");
//   book.number(1, 0, 45000.5, XlsxDateTime);
//   book.close();
//
// Cells come row by row and, within a row, column by column, each at most once.
// Every error is an EXlsxError with a readable message; after one, the file is
// incomplete and must be thrown away.
#pragma once

#include "FileOutput.h"
#include "XlsxParts.h"
#include "ZipWriter.h"

#include <string>
#include <string_view>
#include <vector>

namespace pyralo {

constexpr int XLSX_MAX_ROWS = 1048576;
constexpr int XLSX_MAX_COLUMNS = 16384;
constexpr size_t XLSX_MAX_TEXT = 32767; // characters (UTF-16 units) in a cell

class TXlsxWorkbookWriter {
public:
    // Writes to Path; ShownName is the file named in error messages.
    TXlsxWorkbookWriter(const std::string& path, std::string shownName);

    // Names must already be valid and unique worksheet names.
    void addSheet(const std::string& name);
    // The sheet's last row and column (from 0), before its first cell: written as the
    // sheet's <dimension>, which readers use to size it before reading. Cells beyond it
    // are refused.
    void setDimension(int lastRow, int lastCol);
    void setColumnWidth(int col, double widthInCharacters);
    // An empty text writes no cell.
    void label(int row, int col, std::string_view utf8, TXlsxStyle style = XlsxGeneral);
    void number(int row, int col, double value, TXlsxStyle style = XlsxGeneral);
    void mergeCells(int firstRow, int firstCol, int lastRow, int lastCol);

    size_t sheetCount() const { return FSheetNames.size(); }
    // Completes the package and flushes it to disk.
    void close();

private:
    void beginCell(int row, int col, TXlsxStyle style, const char* type);
    void startSheetData();
    void endSheet();

    TFileOutput FOut;
    TZipWriter FZip;
    std::vector<std::string> FSheetNames;
    std::string FColumns; // <col> elements waiting for the sheet's first cell
    std::string FMerged;  // <mergeCell> elements, written after the cells
    size_t FMergedCount = 0;
    bool FSheetOpen = false;
    bool FDataStarted = false;
    int FLastRow = -1; // the declared dimension, if any
    int FLastCol = -1;
    int FRow = -1; // last row and column written in this sheet
    int FCol = -1;
};

} // namespace pyralo

// In-memory workbook for the older binary Excel format (.xls: BIFF8 in a compound file).
// TXlsStreamingWorkbook writes the same bytes without keeping the cells.
//
//   TXlsWorkbook book;
//   TXlsSheet& sheet = book.addSheet("Data");
//   sheet.writeLabel(0, 0, "Time", {.bold = true});
//   sheet.writeDateTime(1, 0, 45000.5);
//   sheet.writeNumber(1, 1, 21.456, {.number = TXlsNumberFormat::TwoDecimals});
//   book.save("out.xls");
//
// Texts are UTF-8 (QString::toStdString() gives that). Rows and columns count from 0.
// Dates are serial days of the 1900 date system, which for dates from 1900-03-01 on equals
// a TDateTime (days since 1899-12-30). Every error is an EXlsError with a readable message.
#pragma once

#include "SharedStringTable.h"
#include "XlsError.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pyralo {

constexpr int XLS_MAX_ROWS = 65536;
constexpr int XLS_MAX_COLUMNS = 256;
constexpr double XLS_MAX_COLUMN_WIDTH = 255;

enum class TXlsNumberFormat : uint8_t {
    General,
    TwoDecimals, // "0.00"
    Date,        // "yyyy-mm-dd"
    DateTime,    // "yyyy-mm-dd hh:mm:ss"
};

struct TXlsCellFormat {
    TXlsNumberFormat number = TXlsNumberFormat::General;
    bool centred = false;
    bool bold = false;
    bool operator==(const TXlsCellFormat&) const = default;
};

// Every combination of number format, centring and boldness has its own cell XF.
constexpr int XLS_STYLE_COUNT = 16;
constexpr uint8_t XlsStyleIndex(TXlsCellFormat f) {
    return uint8_t(uint8_t(f.number) | (f.centred ? 4 : 0) | (f.bold ? 8 : 0));
}

struct TXlsRange {
    int firstRow, firstCol, lastRow, lastCol; // inclusive
    bool operator==(const TXlsRange&) const = default;
};

enum class TXlsCellKind : uint8_t { Number, Label, Blank };

// 16 bytes a cell: a year of one-minute rows with 25 columns stays near 200 MB in a
// TXlsWorkbook (TXlsStreamingWorkbook keeps none).
struct TXlsCell {
    double value; // number, or shared string index
    uint16_t row;
    uint8_t col;
    TXlsCellKind kind;
    uint8_t style; // XlsStyleIndex of the cell's format
};

class TXlsSheet {
public:
    TXlsSheet(const TXlsSheet&) = delete;
    TXlsSheet& operator=(const TXlsSheet&) = delete;

    const std::string& name() const { return FName; }

    // Width in characters of the default font, 0 to 255.
    void setColumnWidth(int col, double widthInCharacters);
    // Writing a cell again replaces it. An empty text gives a blank cell, as readers expect
    // (an empty shared string trips some of them).
    void writeLabel(int row, int col, std::string_view text, TXlsCellFormat format = {});
    void writeBlank(int row, int col, TXlsCellFormat format = {});
    void writeNumber(int row, int col, double value, TXlsCellFormat format = {});
    void writeDate(int row, int col, double serialDays);
    void writeDateTime(int row, int col, double serialDays);
    // Ranges may not overlap; the cells keep their own content and format, so write the
    // top-left one centred (or use writeMergedLabel) to centre the text over the range.
    void mergeCells(int firstRow, int firstCol, int lastRow, int lastCol);
    void writeMergedLabel(int firstRow, int firstCol, int lastRow, int lastCol,
                          std::string_view text, TXlsCellFormat format = {.centred = true});

    size_t cellCount() const { return FCells.size(); }
    const std::vector<TXlsRange>& mergedRanges() const { return FMerged; }

private:
    friend class TXlsWorkbook;
    friend class TXlsStreamingWorkbook;

    using TCellKind = TXlsCellKind;
    using TCell = TXlsCell;

    TXlsSheet(std::string name, TSharedStringTable& strings)
        : FName(std::move(name)), FStrings(strings) {}
    void addCell(int row, int col, TCellKind kind, double value, TXlsCellFormat format);
    // Sorts row by row and drops replaced cells; cheap when cells came in order.
    void normalize();

    std::string FName;
    TSharedStringTable& FStrings;
    std::vector<TCell> FCells;
    bool FOrdered = true;
    std::map<int, uint16_t> FColumnWidths; // 1/256 character
    std::vector<TXlsRange> FMerged;
};

class TXlsWorkbook {
public:
    TXlsWorkbook() = default;
    TXlsWorkbook(const TXlsWorkbook&) = delete;
    TXlsWorkbook& operator=(const TXlsWorkbook&) = delete;

    // The name must pass ValidateSheetName; MakeValidSheetName(name, sheetNames()) makes
    // any wanted name acceptable. The returned sheet lives as long as the workbook.
    TXlsSheet& addSheet(std::string_view name);
    std::vector<std::string> sheetNames() const;
    size_t sheetCount() const { return FSheets.size(); }
    TXlsSheet& sheet(size_t index) { return *FSheets.at(index); }

    // The complete .xls file. A workbook needs at least one sheet.
    void write(std::ostream& out);
    // Writes a temporary file beside Path and renames it into place when complete.
    void save(const std::filesystem::path& path);

private:
    TSharedStringTable FStrings;
    std::vector<std::unique_ptr<TXlsSheet>> FSheets;
};

} // namespace pyralo

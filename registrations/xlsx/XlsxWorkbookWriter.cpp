/*
 * Streams worksheets as XML into a ZIP entry each and adds the package's fixed parts at the end.
 * Calls go addSheet, then size and column widths, then cells, and finally close. The sheet's
 * opening elements are held back until the first cell, or the end of an empty sheet, because the
 * size and widths must precede the cells. FRow and FCol remember the last cell written; they
 * enforce the order and tell when a row tag must be closed. Merged ranges collect in memory and
 * follow the cells.
 */
#include "XlsxWorkbookWriter.h"

#include "XlsxError.h"
#include "XlsxText.h"

#include <charconv>
#include <cmath>

namespace pyralo {

namespace {

std::string cellName(int row, int col) {
    return "row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

// UTF-16 units of a UTF-8 text: what the 32,767-character limit counts.
size_t utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes are skipped, so each character counts once at its lead byte; a
        // four-byte one counts twice. One ASCII letter, one three-byte and one four-byte character
        // make 1 + 1 + 2 = 4 units.
        if ((c & 0xC0) != 0x80)
            ++n;
        if (c >= 0xF0)
            ++n; // outside the BMP: a surrogate pair
    }
    return n;
}

} // namespace

TXlsxWorkbookWriter::TXlsxWorkbookWriter(const std::string& path, std::string shownName)
    : FOut(path, std::move(shownName)), FZip(FOut) {}

void TXlsxWorkbookWriter::addSheet(const std::string& name) {
    // The previous sheet must end before the new name is added: ending an empty sheet runs
    // startSheetData, which recognises the first sheet by there being just one name.
    if (FSheetOpen)
        endSheet();
    FSheetNames.push_back(name);
    FZip.beginEntry(XlsxSheetPartName(FSheetNames.size() - 1));
    FSheetOpen = true;
    FDataStarted = false;
    FColumns.clear();
    FMerged.clear();
    FMergedCount = 0;
    // -1 means nothing written yet, so row 0, column 0 passes the order check and counts as a new
    // row.
    FRow = FCol = -1;
    FLastRow = FLastCol = -1;
    FZip.buffer() +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
}

void TXlsxWorkbookWriter::setDimension(int lastRow, int lastCol) {
    if (!FSheetOpen || FDataStarted)
        throw EXlsxError("A sheet's size must be set before its first cell.");
    if (lastRow < 0 || lastRow >= XLSX_MAX_ROWS || lastCol < 0 || lastCol >= XLSX_MAX_COLUMNS)
        throw EXlsxError("Cannot size a sheet to " + cellName(lastRow, lastCol) +
                         ": an .xlsx worksheet has at most 1048576 rows and 16384 columns.");
    FLastRow = lastRow;
    FLastCol = lastCol;
}

void TXlsxWorkbookWriter::setColumnWidth(int col, double width) {
    if (!FSheetOpen || FDataStarted)
        throw EXlsxError("Column widths must be set before the sheet's first cell.");
    // Written as a negated range so that NaN, for which each comparison is false, is refused too.
    if (col < 0 || col >= XLSX_MAX_COLUMNS || !(width >= 0 && width <= 255))
        throw EXlsxError("The width of column " + std::to_string(col + 1) +
                         " must be between 0 and 255 characters.");
    char digits[XlsxNumberMaxChars];
    const char* const end = WriteXlsxNumber(digits, width);
    // Held as text until startSheetData, which writes the elements in the order of the calls.
    FColumns += "<col min=\"" + std::to_string(col + 1) + "\" max=\"" + std::to_string(col + 1) +
                "\" width=\"" + std::string(static_cast<const char*>(digits), end) +
                "\" customWidth=\"1\"/>";
}

// Runs once per sheet, from the first cell or from endSheet. Setting FDataStarted closes the door
// on setDimension and setColumnWidth, whose elements have been written by then.
void TXlsxWorkbookWriter::startSheetData() {
    std::string& x = FZip.buffer();
    // The schema's order: dimension, sheetViews, sheetFormatPr, cols, sheetData.
    if (FLastRow >= 0)
        x += "<dimension ref=\"A1:" + XlsxCellName(FLastRow, FLastCol) + "\"/>";
    x += "<sheetViews><sheetView ";
    if (FSheetNames.size() == 1)
        x += "tabSelected=\"1\" ";
    x += "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!FColumns.empty())
        x += "<cols>" + FColumns + "</cols>";
    x += "<sheetData>";
    FDataStarted = true;
}

// Leaves an open <c> element that the caller must fill and close. All checks come before the first
// append, so a refused cell adds nothing to the buffer.
void TXlsxWorkbookWriter::beginCell(int row, int col, TXlsxStyle style, const char* type) {
    if (!FSheetOpen)
        throw EXlsxError("Add a worksheet before writing cells.");
    if (row < 0 || row >= XLSX_MAX_ROWS || col < 0 || col >= XLSX_MAX_COLUMNS)
        throw EXlsxError("Cannot write " + cellName(row, col) +
                         ": an .xlsx worksheet has at most 1048576 rows and 16384 columns.");
    if (FLastRow >= 0 && (row > FLastRow || col > FLastCol))
        throw EXlsxError("Cannot write " + cellName(row, col) + ": the sheet was sized to end at " +
                         cellName(FLastRow, FLastCol) + ".");
    if (row < FRow || (row == FRow && col <= FCol))
        throw EXlsxError("Cannot write " + cellName(row, col) +
                         ": cells must be written in order, each once.");
    if (!FDataStarted)
        startSheetData();
    std::string& x = FZip.buffer();
    if (row != FRow) {
        if (FRow >= 0)
            x += "</row>";
        x += "<row r=\"";
        char digits[16];
        x.append(digits, std::to_chars(digits, digits + sizeof digits, row + 1).ptr);
        x += "\">";
        // A new row starts counting again, so a first cell in column 0 needs no reference, while
        // one in column 3 does.
        FCol = -1;
    }
    x += "<c";
    // Readers place a cell without a reference just after the one before it.
    if (col != FCol + 1) {
        x += " r=\"";
        x += XlsxCellName(row, col);
        x += '"';
    }
    if (style != XlsxGeneral) {
        x += " s=\"";
        // Makes a single digit, so a style's value must stay within 0 to 9.
        x += char('0' + style);
        x += '"';
    }
    x += type;
    x += '>';
    FRow = row;
    FCol = col;
}

// An empty text returns before any check and leaves FRow and FCol alone, so the next cell in the
// row gets an explicit reference.
void TXlsxWorkbookWriter::label(int row, int col, std::string_view utf8, TXlsxStyle style) {
    if (utf8.empty())
        return;
    if (utf16Length(utf8) > XLSX_MAX_TEXT)
        throw EXlsxError("Cannot write " + cellName(row, col) +
                         ": a cell holds at most 32767 characters.");
    // Inline strings: no shared string table to keep in memory, and never a formula.
    beginCell(row, col, style, " t=\"inlineStr\"");
    std::string& x = FZip.buffer();
    x += NeedsSpacePreserved(utf8) ? "<is><t xml:space=\"preserve\">" : "<is><t>";
    AppendXlsxText(x, utf8);
    x += "</t></is></c>";
    // Checked once per cell, which bounds the buffer to the flush size plus about one cell.
    FZip.flushIfFull();
}

void TXlsxWorkbookWriter::number(int row, int col, double value, TXlsxStyle style) {
    // Infinity and NaN have no decimal spelling that a <v> element can hold.
    if (!std::isfinite(value))
        throw EXlsxError("Cannot write " + cellName(row, col) + ": the value is not a number.");
    beginCell(row, col, style, "");
    std::string& x = FZip.buffer();
    char digits[XlsxNumberMaxChars];
    x += "<v>";
    x.append(digits, WriteXlsxNumber(digits, value));
    x += "</v></c>";
    FZip.flushIfFull();
}

void TXlsxWorkbookWriter::mergeCells(int firstRow, int firstCol, int lastRow, int lastCol) {
    if (!FSheetOpen)
        throw EXlsxError("Add a worksheet before merging cells.");
    // The lower bounds of lastRow and lastCol follow from firstRow <= lastRow and firstCol <=
    // lastCol.
    if (firstRow < 0 || firstCol < 0 || lastRow >= XLSX_MAX_ROWS || lastCol >= XLSX_MAX_COLUMNS ||
        firstRow > lastRow || firstCol > lastCol || (firstRow == lastRow && firstCol == lastCol))
        throw EXlsxError("Cannot merge " + cellName(firstRow, firstCol) + " to " +
                         cellName(lastRow, lastCol) + ": not a range of several cells.");
    FMerged += "<mergeCell ref=\"" + XlsxCellName(firstRow, firstCol) + ":" +
               XlsxCellName(lastRow, lastCol) + "\"/>";
    ++FMergedCount;
}

void TXlsxWorkbookWriter::endSheet() {
    if (!FDataStarted)
        startSheetData();
    // FRow is still -1 in a sheet without cells, where no row was opened.
    std::string& x = FZip.buffer();
    if (FRow >= 0)
        x += "</row>";
    x += "</sheetData>";
    if (FMergedCount > 0)
        x += "<mergeCells count=\"" + std::to_string(FMergedCount) + "\">" + FMerged +
             "</mergeCells>";
    x += "</worksheet>";
    FZip.endEntry();
    FSheetOpen = false;
}

// The parts that list the sheets come last, since only now is the number of sheets final. finish()
// must precede FOut.close() because it still writes the directory.
void TXlsxWorkbookWriter::close() {
    if (FSheetNames.empty())
        throw EXlsxError("A workbook needs at least one worksheet.");
    if (FSheetOpen)
        endSheet();
    FZip.addEntry("xl/styles.xml", XlsxStyles());
    FZip.addEntry("xl/workbook.xml", XlsxWorkbook(FSheetNames));
    FZip.addEntry("xl/_rels/workbook.xml.rels", XlsxWorkbookRelationships(FSheetNames.size()));
    FZip.addEntry("_rels/.rels", XlsxPackageRelationships());
    FZip.addEntry("[Content_Types].xml", XlsxContentTypes(FSheetNames.size()));
    FZip.finish();
    FOut.close();
}

} // namespace pyralo

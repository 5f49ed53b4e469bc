/*
 * Collects cells, column widths and merged ranges per sheet in memory, and turns them into a
 * complete .xls file only when asked. Positions and values are checked as they arrive, so a bad
 * call throws before its cell is stored. Texts of all sheets go into one string table owned by the
 * workbook, and a label cell keeps just its index. Writing takes two passes over the cells: the
 * first sorts and measures each sheet, the second emits the records, because the stream size has
 * to be known before the stream is written.
 */
#include "XlsWorkbook.h"

#include "AtomicFile.h"
#include "CompoundFile.h"
#include "SheetName.h"
#include "XlsBiffWriter.h"

#include <algorithm>
#include <cmath>

namespace pyralo {

namespace {

// Messages count from 1 while the API counts from 0: cellName(0, 2) gives "row 1, column 3".
std::string cellName(int row, int col) {
    return "row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

void checkCell(int row, int col) {
    if (row < 0 || row >= XLS_MAX_ROWS)
        throw EXlsError("Cannot write " + cellName(row, col) +
                        ": an .xls worksheet has at most 65536 rows.");
    if (col < 0 || col >= XLS_MAX_COLUMNS)
        throw EXlsError("Cannot write " + cellName(row, col) +
                        ": an .xls worksheet has at most 256 columns.");
}

// Both ranges must be ordered, and their ends are inclusive. Rows 0-1, columns 0-1 and rows 1-2,
// columns 1-2 overlap because they share the cell at row 1, column 1.
bool overlaps(const TXlsRange& a, const TXlsRange& b) {
    return a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstCol <= b.lastCol &&
           b.firstCol <= a.lastCol;
}

} // namespace

void TXlsSheet::setColumnWidth(int col, double widthInCharacters) {
    checkCell(0, col);
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(widthInCharacters >= 0 && widthInCharacters <= XLS_MAX_COLUMN_WIDTH))
        throw EXlsError("The width of column " + std::to_string(col + 1) +
                        " must be between 0 and 255 characters.");
    // Stored in 1/256 character: 8.43 becomes 2158, and the limit of 255 becomes 65280, which
    // still fits 16 bits.
    FColumnWidths[col] = uint16_t(std::lround(widthInCharacters * 256));
}

void TXlsSheet::addCell(int row, int col, TCellKind kind, double value, TXlsCellFormat format) {
    // Must come before the narrowing casts below: column 256 would otherwise turn into column 0.
    checkCell(row, col);
    const TCell cell{value, uint16_t(row), uint8_t(col), kind, XlsStyleIndex(format)};
    if (!FCells.empty()) {
        const TCell& last = FCells.back();
        // An equal position counts as out of order too, so that normalize() runs and drops the
        // replaced cell.
        if (cell.row < last.row || (cell.row == last.row && cell.col <= last.col))
            FOrdered = false;
    }
    FCells.push_back(cell);
}

void TXlsSheet::writeLabel(int row, int col, std::string_view text, TXlsCellFormat format) {
    // addCell checks again, but only after its arguments are evaluated; without this check a bad
    // position would still add its text to the shared table.
    checkCell(row, col);
    if (text.empty())
        addCell(row, col, TCellKind::Blank, 0, format);
    else
        addCell(row, col, TCellKind::Label, FStrings.add(text), format);
}

void TXlsSheet::writeBlank(int row, int col, TXlsCellFormat format) {
    addCell(row, col, TCellKind::Blank, 0, format);
}

void TXlsSheet::writeNumber(int row, int col, double value, TXlsCellFormat format) {
    if (!std::isfinite(value))
        throw EXlsError("Cannot write " + cellName(row, col) + ": the value is not a number.");
    addCell(row, col, TCellKind::Number, value, format);
}

void TXlsSheet::writeDate(int row, int col, double serialDays) {
    writeNumber(row, col, serialDays, {.number = TXlsNumberFormat::Date});
}

void TXlsSheet::writeDateTime(int row, int col, double serialDays) {
    writeNumber(row, col, serialDays, {.number = TXlsNumberFormat::DateTime});
}

void TXlsSheet::mergeCells(int firstRow, int firstCol, int lastRow, int lastCol) {
    checkCell(firstRow, firstCol);
    checkCell(lastRow, lastCol);
    const TXlsRange range{firstRow, firstCol, lastRow, lastCol};
    const std::string name = cellName(firstRow, firstCol) + " to " + cellName(lastRow, lastCol);
    // Has to precede the overlap test, which relies on ordered ranges.
    if (firstRow > lastRow || firstCol > lastCol)
        throw EXlsError("Cannot merge " + name + ": the range is reversed.");
    if (firstRow == lastRow && firstCol == lastCol)
        throw EXlsError("Cannot merge " + name + ": a single cell.");
    for (const TXlsRange& other : FMerged)
        if (overlaps(range, other))
            throw EXlsError("Cannot merge " + name + ": it overlaps cells merged before.");
    FMerged.push_back(range);
}

void TXlsSheet::writeMergedLabel(int firstRow, int firstCol, int lastRow, int lastCol,
                                 std::string_view text, TXlsCellFormat format) {
    mergeCells(firstRow, firstCol, lastRow, lastCol);
    writeLabel(firstRow, firstCol, text, format);
}

void TXlsSheet::normalize() {
    if (FOrdered)
        return;
    // Row and column packed into one number that sorts row by row: row 1, column 2 gives 258. The
    // column takes the low 8 bits, so keys of different cells never collide.
    const auto key = [](const TCell& c) { return (uint32_t(c.row) << 8) | c.col; };
    // Stability matters: cells with equal keys stay in the order they were written, which lets the
    // loop below recognise the latest.
    std::stable_sort(FCells.begin(), FCells.end(),
                     [&](const TCell& a, const TCell& b) { return key(a) < key(b); });
    // Of cells written more than once the last one wins.
    std::vector<TCell> kept;
    kept.reserve(FCells.size());
    // Keeps a cell only if the next one has another key. Writes to columns 1, 0, 1 of a row sort
    // to 0, 1, 1, and the second write to column 1 survives.
    for (size_t i = 0; i < FCells.size(); ++i)
        if (i + 1 == FCells.size() || key(FCells[i]) != key(FCells[i + 1]))
            kept.push_back(FCells[i]);
    FCells = std::move(kept);
    FOrdered = true;
}

TXlsSheet& TXlsWorkbook::addSheet(std::string_view name) {
    ValidateSheetName(name, sheetNames());
    // Held by pointer, so references handed out earlier stay valid when the vector grows. The
    // constructor is private to friends, which rules out make_unique.
    FSheets.push_back(std::unique_ptr<TXlsSheet>(new TXlsSheet(std::string(name), FStrings)));
    return *FSheets.back();
}

std::vector<std::string> TXlsWorkbook::sheetNames() const {
    std::vector<std::string> names;
    names.reserve(FSheets.size());
    for (const auto& sheet : FSheets)
        names.push_back(sheet->name());
    return names;
}

void TXlsWorkbook::write(std::ostream& out) {
    if (FSheets.empty())
        throw EXlsError("A workbook needs at least one worksheet.");
    std::vector<TXlsSheetSummary> summaries;
    for (const auto& sheet : FSheets) {
        // Both passes need the same final cell list, so sorting and dropping happen before
        // measuring.
        sheet->normalize();
        TXlsSheetSummary summary;
        summary.name = sheet->FName;
        // Copied, not moved: the sheet keeps its data and the workbook can be written again.
        summary.columnWidths = sheet->FColumnWidths;
        summary.merged = sheet->FMerged;
        TXlsCellRecords measure;
        for (const TXlsCell& cell : sheet->FCells) {
            summary.count(cell);
            measure.add(cell);
        }
        measure.finish();
        summary.cellRecordsSize = measure.size();
        summaries.push_back(std::move(summary));
    }
    TXlsStreamWriter writer(FStrings, std::move(summaries));
    WriteCompoundFile(out, writer.streamSize(), [&](std::ostream& stream) {
        writer.start(stream);
        for (size_t i = 0; i < FSheets.size(); ++i) {
            writer.beginSheet(i);
            // The same cells in the same order as measured above; a difference would make the
            // announced sizes wrong.
            for (const TXlsCell& cell : FSheets[i]->FCells)
                writer.add(cell);
        }
        writer.finish();
    });
}

void TXlsWorkbook::save(const std::filesystem::path& path) {
    WriteFileAtomically(path, [this](std::ostream& out) { write(out); });
}

} // namespace pyralo

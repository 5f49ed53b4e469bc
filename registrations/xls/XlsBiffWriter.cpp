/*
 * Turns sheet summaries and cells into BIFF8 records in two stages. Constructing TXlsStreamWriter
 * works out the byte size of each sheet from its summary, then builds the globals in memory,
 * because they hold the stream position of each sheet. After start(), each beginSheet() closes the
 * sheet before it and opens a new record writer. Cells gather in TXlsCellRecords one row at a time
 * and leave as records when the row changes or the sheet ends. Measuring and writing split rows
 * with the same code, and endSheet() compares the bytes written with the size computed ahead.
 */
#include "XlsBiffWriter.h"

#include "CompoundFile.h"
#include "RkNumber.h"
#include "XlsText.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

namespace pyralo {

namespace {

// Record types, the first field of each record header. EOF_RECORD cannot be named plain EOF, which
// is a macro of <cstdio>.
constexpr uint16_t BOF = 0x0809;
constexpr uint16_t EOF_RECORD = 0x000A;
constexpr uint16_t CODEPAGE = 0x0042;
constexpr uint16_t WINDOW1 = 0x003D;
constexpr uint16_t DATEMODE = 0x0022;
constexpr uint16_t PRECISION = 0x000E;
constexpr uint16_t FONT = 0x0031;
constexpr uint16_t FORMAT = 0x041E;
constexpr uint16_t XF = 0x00E0;
constexpr uint16_t STYLE = 0x0293;
constexpr uint16_t BOUNDSHEET = 0x0085;
constexpr uint16_t DEFCOLWIDTH = 0x0055;
constexpr uint16_t COLINFO = 0x007D;
constexpr uint16_t DIMENSIONS = 0x0200;
constexpr uint16_t NUMBER = 0x0203;
constexpr uint16_t RK = 0x027E;
constexpr uint16_t MULRK = 0x00BD;
constexpr uint16_t LABELSST = 0x00FD;
constexpr uint16_t BLANK = 0x0201;
constexpr uint16_t WINDOW2 = 0x023E;
constexpr uint16_t MERGEDCELLS = 0x00E5;

constexpr uint16_t BOF_GLOBALS = 0x0005;
constexpr uint16_t BOF_WORKSHEET = 0x0010;
constexpr uint16_t CODEPAGE_UTF16 = 0x04B0;

constexpr uint16_t FONT_REGULAR = 0;
constexpr uint16_t FONT_BOLD = 5; // font index 4 does not exist in BIFF
constexpr uint16_t FORMAT_GENERAL = 0;
constexpr uint16_t FORMAT_TWO_DECIMALS = 2; // built in: "0.00"
constexpr uint16_t FORMAT_DATE = 164;       // first custom format number
constexpr uint16_t FORMAT_DATE_TIME = 165;
constexpr const char* DATE_FORMAT = "yyyy-mm-dd";
constexpr const char* DATE_TIME_FORMAT = "yyyy-mm-dd hh:mm:ss";
// XF records are referred to by their position in the stream: 0 to 14 are style XFs, 15 is the
// default cell XF, and 16 onwards are the cell styles. writeGlobals must write them in exactly
// this order.
constexpr uint16_t STYLE_XF_COUNT = 15;
constexpr uint16_t DEFAULT_CELL_XF = 15;
constexpr uint16_t FIRST_CELL_XF = 16;

constexpr size_t MERGED_RANGES_PER_RECORD = 1026;

// Record sizes, header included, for the sheet size computed ahead of writing.
constexpr uint64_t BOF_SIZE = 4 + 16;
constexpr uint64_t DEFCOLWIDTH_SIZE = 4 + 2;
constexpr uint64_t COLINFO_SIZE = 4 + 12;
constexpr uint64_t DIMENSIONS_SIZE = 4 + 14;
constexpr uint64_t NUMBER_SIZE = 4 + 14;
constexpr uint64_t RK_SIZE = 4 + 10;
constexpr uint64_t MULRK_FIXED_SIZE = 4 + 6; // row, first and last column
constexpr uint64_t MULRK_CELL_SIZE = 6;      // XF index and RK number
constexpr uint64_t LABELSST_SIZE = 4 + 10;
constexpr uint64_t BLANK_SIZE = 4 + 6;
constexpr uint64_t WINDOW2_SIZE = 4 + 18;
constexpr uint64_t MERGED_RANGE_SIZE = 8;
constexpr uint64_t EOF_SIZE = 4;

uint16_t numberFormatCode(TXlsNumberFormat format) {
    switch (format) {
    case TXlsNumberFormat::General:
        return FORMAT_GENERAL;
    case TXlsNumberFormat::TwoDecimals:
        return FORMAT_TWO_DECIMALS;
    case TXlsNumberFormat::Date:
        return FORMAT_DATE;
    case TXlsNumberFormat::DateTime:
        return FORMAT_DATE_TIME;
    }
    // Reached only by a value outside the four cases, which then shows as General.
    return FORMAT_GENERAL;
}

void writeBof(TBiffRecordWriter& out, uint16_t substreamType) {
    out.beginRecord(BOF);
    out.u16(0x0600); // BIFF8
    out.u16(substreamType);
    out.u16(0x0DBB); // build and year of the Excel version that wrote it: Excel 97
    out.u16(0x07CC);
    out.u32(0);
    out.u32(0x06); // lowest version that can read the file
    out.endRecord();
}

void writeU16Record(TBiffRecordWriter& out, uint16_t type, uint16_t value) {
    out.beginRecord(type);
    out.u16(value);
    out.endRecord();
}

void writeFont(TBiffRecordWriter& out, bool bold) {
    out.beginRecord(FONT);
    out.u16(200);    // 10 pt, in twips
    out.u16(bold ? 0x0001 : 0); // old readers take bit 0 as bold, newer ones the weight
    out.u16(0x7FFF); // automatic colour
    out.u16(bold ? 700 : 400);
    out.u16(0); // no super/subscript
    out.u8(0);  // no underline
    out.u8(2);  // swiss family
    out.u8(0);  // ANSI character set
    out.u8(0);
    out.u8(5);
    out.u8(0); // compressed characters
    out.bytes("Arial");
    out.endRecord();
}

// The length field counts characters but is filled with the byte count, and the flag byte 0 says
// one byte per character, so the text must be plain ASCII, as both format strings are.
void writeFormat(TBiffRecordWriter& out, uint16_t code, std::string_view text) {
    out.beginRecord(FORMAT);
    out.u16(code);
    out.u16(uint16_t(text.size()));
    out.u8(0);
    out.bytes(text);
    out.endRecord();
}

// Style XFs flag the attributes they leave alone, cell XFs the ones they set.
constexpr uint8_t XF_STYLE_NORMAL_ATTRIBUTES = 0x00;
constexpr uint8_t XF_STYLE_OTHER_ATTRIBUTES = 0xF4;
constexpr uint8_t XF_CELL_ATTRIBUTES = 0xFC;

void writeXf(TBiffRecordWriter& out, uint16_t font, uint16_t format, bool style, bool centred,
             uint8_t attributes) {
    out.beginRecord(XF);
    out.u16(font);
    out.u16(format);
    // Locked; a style XF has no parent (0xFFF), a cell XF inherits from the Normal style.
    out.u16(style ? 0xFFF5 : 0x0001);
    out.u8(centred ? 0x22 : 0x20); // horizontal alignment, bottom vertical alignment
    out.u8(0);
    out.u8(0);
    out.u8(attributes);
    out.u32(0); // no borders
    out.u32(0);
    out.u16(0x20C0); // default pattern colours
    out.endRecord();
}

// A run fills one row at most, so a MULRK record never needs splitting.
static_assert(MULRK_FIXED_SIZE - 4 + MULRK_CELL_SIZE * XLS_MAX_COLUMNS <= BIFF_MAX_RECORD_DATA);


// Hands each cell record of a row to `visit(first, count, rks)`: count adjacent numbers
// that are exact as RK numbers (rks), to be written as one MULRK record, or as an RK
// record when alone; otherwise (count 1, rks null) one cell of its own record type.
template <class TVisit>
void visitCellRecords(const std::vector<TXlsCell>& cells, TVisit&& visit) {
    // Room for a full row. This holds because the cells passed in belong to one row with strictly
    // ascending columns, so a run cannot be longer than XLS_MAX_COLUMNS.
    uint32_t rks[XLS_MAX_COLUMNS];
    const size_t n = cells.size();
    for (size_t i = 0; i < n;) {
        const TXlsCell& first = cells[i];
        std::optional<uint32_t> rk;
        // The kind is tested first because the value of a label is a string index, not a number to
        // encode. A number without an exact RK form also goes out alone, as a NUMBER record.
        if (first.kind != TXlsCellKind::Number || !(rk = EncodeRk(first.value))) {
            visit(&first, 1, nullptr);
            ++i;
            continue;
        }
        size_t count = 0;
        rks[count++] = *rk;
        for (size_t j = i + 1; j < n; ++j) {
            const TXlsCell& next = cells[j];
            // A run ends at a gap, another kind of cell or a number with no exact RK form. With RK
            // numbers in columns 0, 1, 2 and 4, the first visit gets count 3 and the second gets
            // column 4 alone. The column sum is computed as int, so 255 + 1 does not wrap to 0.
            if (next.kind != TXlsCellKind::Number || next.row != first.row ||
                next.col != cells[j - 1].col + 1 || !(rk = EncodeRk(next.value)))
                break;
            rks[count++] = *rk;
        }
        visit(&first, count, rks);
        i += count;
    }
}

// Must give exactly the bytes that writeCellRecord produces for the same arguments, plus the
// 4-byte header, since the sheet positions in the globals are built on it. Three adjacent RK
// numbers take 4 + 6 + 3 * 6 = 28 bytes, against 3 * 14 = 42 as separate RK records.
uint64_t cellRecordSize(const TXlsCell* cell, size_t count, const uint32_t* rks) {
    if (rks)
        return count == 1 ? RK_SIZE : MULRK_FIXED_SIZE + count * MULRK_CELL_SIZE;
    return cell->kind == TXlsCellKind::Number  ? NUMBER_SIZE
           : cell->kind == TXlsCellKind::Label ? LABELSST_SIZE
                                               : BLANK_SIZE;
}

// Takes the same arguments as cellRecordSize and chooses the record type in the same way: a
// non-null rks means RK or MULRK, otherwise the kind of the cell decides. Any change to a layout
// here needs the matching size constant changed too.
void writeCellRecord(TBiffRecordWriter& out, const TXlsCell* run, size_t count,
                     const uint32_t* rks) {
    // Cell records are assembled here and handed over whole: the fast path of the writer.
    char record[MULRK_FIXED_SIZE - 4 + MULRK_CELL_SIZE * XLS_MAX_COLUMNS];
    const auto put16 = [&record](size_t at, uint16_t v) {
        record[at] = char(v & 0xFF);
        record[at + 1] = char(v >> 8);
    };
    const auto put32 = [&record](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // The style of a cell is its offset into the cell XFs, so style 0 is XF 16.
    const auto xf = [](const TXlsCell& cell) { return uint16_t(FIRST_CELL_XF + cell.style); };
    const TXlsCell& cell = run[0];
    put16(0, cell.row);
    put16(2, cell.col);
    if (rks && count == 1) {
        put16(4, xf(cell));
        put32(6, rks[0]);
        out.record(RK, std::string_view(record, 10));
        return;
    }
    if (rks) {
        size_t at = 4;
        for (size_t i = 0; i < count; ++i, at += MULRK_CELL_SIZE) {
            put16(at, xf(run[i]));
            put32(at + 2, rks[i]);
        }
        // The loop leaves `at` just past the last cell, where the last column closes the record.
        // For three cells that is offset 4 + 18 = 22, giving 24 bytes of data.
        put16(at, run[count - 1].col);
        out.record(MULRK, std::string_view(record, at + 2));
        return;
    }
    put16(4, xf(cell));
    switch (cell.kind) {
    case TXlsCellKind::Number: {
        // The IEEE 754 bits go out low half first, which together with put32 gives little-endian
        // order whatever the byte order of the host.
        const auto bits = std::bit_cast<uint64_t>(cell.value);
        put32(6, uint32_t(bits));
        put32(10, uint32_t(bits >> 32));
        out.record(NUMBER, std::string_view(record, 14));
        break;
    }
    case TXlsCellKind::Label: {
        // A label carries its index in the shared string table in the double `value`. A double
        // holds every 32-bit integer exactly, so the cast loses nothing.
        const auto index = uint32_t(cell.value);
        put16(6, uint16_t(index));
        put16(8, uint16_t(index >> 16));
        out.record(LABELSST, std::string_view(record, 10));
        break;
    }
    case TXlsCellKind::Blank:
        out.record(BLANK, std::string_view(record, 6));
        break;
    }
}

// The character count has a single byte, so the text may have at most 255 UTF-16 units. The flag
// byte after it tells whether the characters take one or two bytes.
void writeShortUnicodeString(TBiffRecordWriter& out, std::string_view utf8) {
    const TXlsEncodedText text = EncodeXlsText(utf8);
    out.u8(uint8_t(text.charCount()));
    out.u8(text.wide ? 1 : 0);
    out.bytes(text.bytes);
}

// Adds up what writeSheetStart, the cell records and writeSheetEnd will write, so a record added
// to either function must be counted here. Merged ranges are split over records, rounding up: 1027
// ranges need 2 records and take 2 * 6 + 1027 * 8 = 8228 bytes. Without merged ranges no record is
// counted, just as none is written.
uint64_t sheetSize(const TXlsSheetSummary& sheet) {
    uint64_t size = BOF_SIZE + DEFCOLWIDTH_SIZE + DIMENSIONS_SIZE + WINDOW2_SIZE + EOF_SIZE;
    size += sheet.columnWidths.size() * COLINFO_SIZE;
    size += sheet.cellRecordsSize;
    const size_t merged = sheet.merged.size();
    const size_t mergedRecords = (merged + MERGED_RANGES_PER_RECORD - 1) / MERGED_RANGES_PER_RECORD;
    size += mergedRecords * (4 + 2) + merged * MERGED_RANGE_SIZE;
    return size;
}

// Needs the complete string table and final sheet sizes, because nothing here is revisited once
// the globals have been copied to the output. Sheets and sizes run in parallel, one size for each
// sheet.
void writeGlobals(TBiffRecordWriter& out, const TSharedStringTable& strings,
                  const std::vector<TXlsSheetSummary>& sheets,
                  const std::vector<uint64_t>& sheetSizes) {
    writeBof(out, BOF_GLOBALS);
    writeU16Record(out, CODEPAGE, CODEPAGE_UTF16);

    out.beginRecord(WINDOW1);
    out.u16(0x0168); // position and size of the workbook window, in twips
    out.u16(0x001E);
    out.u16(0x4000);
    out.u16(0x2000);
    out.u16(0x0038); // horizontal and vertical scroll bars, sheet tabs
    out.u16(0);      // active sheet
    out.u16(0);      // first visible tab
    out.u16(1);      // selected tabs
    out.u16(0x0258); // tab bar width ratio
    out.endRecord();

    writeU16Record(out, DATEMODE, 0); // 1900 date system
    writeU16Record(out, PRECISION, 1);

    // These four take font indexes 0 to 3. As index 4 is skipped, the fifth record, the bold one,
    // is addressed as FONT_BOLD, 5.
    for (int i = 0; i < 4; ++i)
        writeFont(out, false);
    writeFont(out, true);

    writeFormat(out, FORMAT_DATE, DATE_FORMAT);
    writeFormat(out, FORMAT_DATE_TIME, DATE_TIME_FORMAT);

    for (uint16_t i = 0; i < STYLE_XF_COUNT; ++i)
        writeXf(out, FONT_REGULAR, FORMAT_GENERAL, true, false,
                i == 0 ? XF_STYLE_NORMAL_ATTRIBUTES : XF_STYLE_OTHER_ATTRIBUTES);
    static_assert(FIRST_CELL_XF == DEFAULT_CELL_XF + 1);
    writeXf(out, FONT_REGULAR, FORMAT_GENERAL, false, false, XF_STYLE_NORMAL_ATTRIBUTES);
    // Unpacks the style number: the low two bits are the number format, bit 2 is centred and bit 3
    // is bold. Style 10 (binary 1010) is number format 2 in bold, not centred, and lands at XF 26.
    // The order of this loop is what makes FIRST_CELL_XF + style correct in writeCellRecord.
    for (uint8_t style = 0; style < XLS_STYLE_COUNT; ++style) {
        const auto number = TXlsNumberFormat(style & 3);
        const bool centred = style & 4;
        const bool bold = style & 8;
        writeXf(out, bold ? FONT_BOLD : FONT_REGULAR, numberFormatCode(number), false, centred,
                XF_CELL_ATTRIBUTES);
    }

    out.beginRecord(STYLE);
    out.u16(0x8000); // built-in style "Normal" on XF 0
    out.u8(0);
    out.u8(0xFF);
    out.endRecord();

    std::vector<uint64_t> offsetFields;
    for (const TXlsSheetSummary& sheet : sheets) {
        out.beginRecord(BOUNDSHEET);
        offsetFields.push_back(out.position());
        out.u32(0); // stream position of the sheet's BOF, filled in below
        out.u8(0);  // visible
        out.u8(0);  // worksheet
        writeShortUnicodeString(out, sheet.name);
        out.endRecord();
    }

    // Counts the label cells of all sheets, so a text used by five cells counts five times.
    uint32_t references = 0;
    for (const TXlsSheetSummary& sheet : sheets)
        references += sheet.labelCount;
    strings.write(out, references);

    out.beginRecord(EOF_RECORD);
    out.endRecord();

    // The first sheet starts right after the globals, so this must come after their last record.
    // With globals of 2000 bytes and sheets of 500 and 700, the fields become 2000 and 2500. The
    // narrowing cast is harmless here: the constructor throws for an oversized stream before
    // anything is output.
    uint64_t sheetStart = out.position();
    for (size_t i = 0; i < sheets.size(); ++i) {
        out.patch32(offsetFields[i], uint32_t(sheetStart));
        sheetStart += sheetSizes[i];
    }
}

void writeSheetStart(TBiffRecordWriter& out, const TXlsSheetSummary& sheet) {
    writeBof(out, BOF_WORKSHEET);
    writeU16Record(out, DEFCOLWIDTH, 8);

    // The map yields the columns in ascending order, and each gets a record of its own, as first
    // and last column are the same.
    for (const auto& [col, width] : sheet.columnWidths) {
        out.beginRecord(COLINFO);
        out.u16(uint16_t(col));
        out.u16(uint16_t(col));
        out.u16(width);
        out.u16(DEFAULT_CELL_XF);
        out.u16(0);
        out.u16(0);
        out.endRecord();
    }

    out.beginRecord(DIMENSIONS);
    // The ends of the used area are exclusive, so a sheet without cells needs all zeros: the
    // defaults plus one would claim that A1 is in use.
    if (!sheet.hasCells) {
        out.u32(0), out.u32(0), out.u16(0), out.u16(0);
    } else {
        out.u32(sheet.firstRow);
        // Widened before adding, so a last row of 65535 gives 65536 instead of wrapping to 0.
        out.u32(uint32_t(sheet.lastRow) + 1);
        out.u16(sheet.minCol);
        out.u16(uint16_t(sheet.maxCol + 1));
    }
    out.u16(0);
    out.endRecord();
}

void writeSheetEnd(TBiffRecordWriter& out, const TXlsSheetSummary& sheet, bool first) {
    out.beginRecord(WINDOW2);
    // Grid lines, headers, zeros, automatic grid colour, outline symbols; the first sheet
    // is the selected and shown one.
    out.u16(first ? 0x06B6 : 0x00B6);
    out.u16(0); // top row
    out.u16(0); // left column
    out.u16(0x40); // grid line colour
    out.u16(0);
    out.u16(0); // zoom in page break preview: default
    out.u16(0); // zoom in normal view: default
    out.u32(0);
    out.endRecord();

    const auto& merged = sheet.merged;
    // Splits the list just as sheetSize counts it. Each record starts with its own number of
    // ranges, and the last one may be shorter.
    for (size_t start = 0; start < merged.size(); start += MERGED_RANGES_PER_RECORD) {
        const size_t count = std::min(MERGED_RANGES_PER_RECORD, merged.size() - start);
        out.beginRecord(MERGEDCELLS);
        out.u16(uint16_t(count));
        for (size_t i = start; i < start + count; ++i) {
            out.u16(uint16_t(merged[i].firstRow));
            out.u16(uint16_t(merged[i].lastRow));
            out.u16(uint16_t(merged[i].firstCol));
            out.u16(uint16_t(merged[i].lastCol));
        }
        out.endRecord();
    }

    out.beginRecord(EOF_RECORD);
    out.endRecord();
}

} // namespace

// firstRow is set once and lastRow is overwritten each time, which is right only for ascending
// rows. Columns go up and down from row to row, so they need a real minimum and maximum.
void TXlsSheetSummary::count(const TXlsCell& cell) {
    if (!hasCells) {
        hasCells = true;
        firstRow = cell.row;
        minCol = maxCol = cell.col;
    }
    lastRow = cell.row;
    minCol = std::min(minCol, cell.col);
    maxCol = std::max(maxCol, cell.col);
    labelCount += cell.kind == TXlsCellKind::Label;
}

// Measures and optionally writes the row in one visit. With an empty row it does nothing, so
// finish() is fine on a sheet without cells. Clearing keeps the capacity for the next row.
void TXlsCellRecords::flushRow() {
    visitCellRecords(FRow, [this](const TXlsCell* run, size_t count, const uint32_t* rks) {
        FSize += cellRecordSize(run, count, rks);
        if (FOut)
            writeCellRecord(*FOut, run, count, rks);
    });
    FRow.clear();
}

// The string table must already hold all texts, because it is serialized here. Sizes come first,
// as the globals need them for the sheet positions; only then is the length of the globals known
// and the total can be checked.
TXlsStreamWriter::TXlsStreamWriter(const TSharedStringTable& strings,
                                   std::vector<TXlsSheetSummary> sheets)
    : FStrings(strings), FSheets(std::move(sheets)) {
    if (FSheets.empty())
        throw EXlsError("A workbook needs at least one worksheet.");
    uint64_t sheetsTotal = 0;
    for (const TXlsSheetSummary& sheet : FSheets) {
        FSheetSizes.push_back(sheetSize(sheet));
        sheetsTotal += FSheetSizes.back();
    }
    writeGlobals(FGlobals, FStrings, FSheets, FSheetSizes);
    FStreamSize = FGlobals.position() + sheetsTotal;
    if (FStreamSize > CFB_MAX_STREAM_SIZE)
        throw EXlsError("The workbook is too large for the .xls format (more than 2 GB).");
}

void TXlsStreamWriter::start(std::ostream& out) {
    FOut = &out;
    out.write(FGlobals.buffer().data(), std::streamsize(FGlobals.buffer().size()));
}

void TXlsStreamWriter::beginSheet(size_t index) {
    // The previous sheet must be closed before FSheetOut is replaced, because FCells still holds
    // its last row and a plain pointer to that writer. Closing also advances FSheet, which the
    // check below relies on.
    if (FSheetOpen)
        endSheet();
    if (index != FSheet || index >= FSheets.size())
        throw std::logic_error("xls sheets written out of order");
    FSheetOut = std::make_unique<TBiffRecordWriter>(FOut);
    FCells = TXlsCellRecords(FSheetOut.get());
    writeSheetStart(*FSheetOut, FSheets[index]);
    FSheetOpen = true;
}

void TXlsStreamWriter::endSheet() {
    // The last row is still held back in FCells and has to go out before the records that follow
    // the cells.
    FCells.finish();
    writeSheetEnd(*FSheetOut, FSheets[FSheet], FSheet == 0);
    FSheetOut->flush();
    // A difference would shift all later sheets away from the positions already written in the
    // globals, so it stops the save.
    if (FSheetOut->position() != FSheetSizes[FSheet])
        throw std::logic_error("xls sheet size computed wrongly");
    FSheetOpen = false;
    ++FSheet;
}

void TXlsStreamWriter::finish() {
    if (FSheetOpen)
        endSheet();
    if (FSheet != FSheets.size())
        throw std::logic_error("xls sheets missing from the stream");
}

} // namespace pyralo

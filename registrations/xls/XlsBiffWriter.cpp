#include "XlsBiffWriter.h"

#include "CompoundFile.h"
#include "RkNumber.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

namespace pyralo {

namespace {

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

} // namespace

// Hands each cell record of the sheet to `visit(first, count, rks)`: count adjacent numbers
// of one row that are exact as RK numbers (rks), to be written as one MULRK record, or as
// an RK record when alone; otherwise (count 1, rks null) one cell of its own record type.
// Both the size computed ahead and the writing go through here, so they cannot disagree.
template <class TVisit>
void TXlsBiffWriter::visitCellRecords(const std::vector<TCell>& cells, TVisit&& visit) {
    uint32_t rks[XLS_MAX_COLUMNS];
    const size_t n = cells.size();
    for (size_t i = 0; i < n;) {
        const TCell& first = cells[i];
        std::optional<uint32_t> rk;
        if (first.kind != TCellKind::Number || !(rk = EncodeRk(first.value))) {
            visit(&first, 1, nullptr);
            ++i;
            continue;
        }
        size_t count = 0;
        rks[count++] = *rk;
        for (size_t j = i + 1; j < n; ++j) {
            const TCell& next = cells[j];
            if (next.kind != TCellKind::Number || next.row != first.row ||
                next.col != cells[j - 1].col + 1 || !(rk = EncodeRk(next.value)))
                break;
            rks[count++] = *rk;
        }
        visit(&first, count, rks);
        i += count;
    }
}

namespace {

void writeShortUnicodeString(TBiffRecordWriter& out, std::string_view utf8) {
    const TXlsEncodedText text = EncodeXlsText(utf8);
    out.u8(uint8_t(text.charCount()));
    out.u8(text.wide ? 1 : 0);
    out.bytes(text.bytes);
}

} // namespace

uint64_t TXlsBiffWriter::sheetSize(const TXlsSheet& sheet) {
    uint64_t size = BOF_SIZE + DEFCOLWIDTH_SIZE + DIMENSIONS_SIZE + WINDOW2_SIZE + EOF_SIZE;
    size += sheet.FColumnWidths.size() * COLINFO_SIZE;
    visitCellRecords(sheet.FCells, [&size](const TCell* cell, size_t count, const uint32_t* rks) {
        if (rks)
            size += count == 1 ? RK_SIZE : MULRK_FIXED_SIZE + count * MULRK_CELL_SIZE;
        else
            size += cell->kind == TCellKind::Number  ? NUMBER_SIZE
                    : cell->kind == TCellKind::Label ? LABELSST_SIZE
                                                     : BLANK_SIZE;
    });
    const size_t merged = sheet.FMerged.size();
    const size_t mergedRecords = (merged + MERGED_RANGES_PER_RECORD - 1) / MERGED_RANGES_PER_RECORD;
    size += mergedRecords * (4 + 2) + merged * MERGED_RANGE_SIZE;
    return size;
}

void TXlsBiffWriter::write(std::ostream& out) {
    std::vector<uint64_t> sheetSizes;
    uint64_t sheetsTotal = 0;
    for (const TXlsSheet* sheet : FSheets) {
        sheetSizes.push_back(sheetSize(*sheet));
        sheetsTotal += sheetSizes.back();
    }
    TBiffRecordWriter globals;
    writeGlobals(globals, sheetSizes);
    const uint64_t total = globals.position() + sheetsTotal;
    if (total > CFB_MAX_STREAM_SIZE)
        throw EXlsError("The workbook is too large for the .xls format (more than 2 GB).");

    WriteCompoundFile(out, total, [&](std::ostream& stream) {
        stream.write(globals.buffer().data(), std::streamsize(globals.buffer().size()));
        for (size_t i = 0; i < FSheets.size(); ++i) {
            TBiffRecordWriter sheetOut(&stream);
            writeSheet(sheetOut, *FSheets[i], i == 0);
            sheetOut.flush();
            if (sheetOut.position() != sheetSizes[i])
                throw std::logic_error("xls sheet size computed wrongly");
        }
    });
}

void TXlsBiffWriter::writeGlobals(TBiffRecordWriter& out,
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
    for (const TXlsSheet* sheet : FSheets) {
        out.beginRecord(BOUNDSHEET);
        offsetFields.push_back(out.position());
        out.u32(0); // stream position of the sheet's BOF, filled in below
        out.u8(0);  // visible
        out.u8(0);  // worksheet
        writeShortUnicodeString(out, sheet->name());
        out.endRecord();
    }

    uint32_t references = 0;
    for (const TXlsSheet* sheet : FSheets)
        references += uint32_t(std::count_if(sheet->FCells.begin(), sheet->FCells.end(),
                                             [](const auto& cell) {
                                                 return cell.kind == TXlsSheet::TCellKind::Label;
                                             }));
    FStrings.write(out, references);

    out.beginRecord(EOF_RECORD);
    out.endRecord();

    uint64_t sheetStart = out.position();
    for (size_t i = 0; i < FSheets.size(); ++i) {
        out.patch32(offsetFields[i], uint32_t(sheetStart));
        sheetStart += sheetSizes[i];
    }
}

void TXlsBiffWriter::writeSheet(TBiffRecordWriter& out, const TXlsSheet& sheet, bool first) {
    writeBof(out, BOF_WORKSHEET);
    writeU16Record(out, DEFCOLWIDTH, 8);

    for (const auto& [col, width] : sheet.FColumnWidths) {
        out.beginRecord(COLINFO);
        out.u16(uint16_t(col));
        out.u16(uint16_t(col));
        out.u16(width);
        out.u16(DEFAULT_CELL_XF);
        out.u16(0);
        out.u16(0);
        out.endRecord();
    }

    const auto& cells = sheet.FCells;
    out.beginRecord(DIMENSIONS);
    if (cells.empty()) {
        out.u32(0), out.u32(0), out.u16(0), out.u16(0);
    } else {
        const auto [minCol, maxCol] = std::minmax_element(
            cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.col < b.col; });
        out.u32(cells.front().row);
        out.u32(uint32_t(cells.back().row) + 1);
        out.u16(minCol->col);
        out.u16(uint16_t(maxCol->col + 1));
    }
    out.u16(0);
    out.endRecord();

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
    const auto xf = [](const TCell& cell) { return uint16_t(FIRST_CELL_XF + cell.style); };
    visitCellRecords(cells, [&](const TCell* run, size_t count, const uint32_t* rks) {
        const TCell& cell = run[0];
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
            put16(at, run[count - 1].col);
            out.record(MULRK, std::string_view(record, at + 2));
            return;
        }
        put16(4, xf(cell));
        switch (cell.kind) {
        case TCellKind::Number: {
            const auto bits = std::bit_cast<uint64_t>(cell.value);
            put32(6, uint32_t(bits));
            put32(10, uint32_t(bits >> 32));
            out.record(NUMBER, std::string_view(record, 14));
            break;
        }
        case TCellKind::Label: {
            const auto index = uint32_t(cell.value);
            put16(6, uint16_t(index));
            put16(8, uint16_t(index >> 16));
            out.record(LABELSST, std::string_view(record, 10));
            break;
        }
        case TCellKind::Blank:
            out.record(BLANK, std::string_view(record, 6));
            break;
        }
    });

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

    const auto& merged = sheet.FMerged;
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

} // namespace pyralo

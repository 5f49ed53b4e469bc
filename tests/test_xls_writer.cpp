// The .xls writer is checked against independent readers: xlrd (through
// tools/read_xls.py), libfreexl and, when installed, LibreOffice.

#include "AtomicFile.h"
#include "CompoundFile.h"
#include "RkNumber.h"
#include "SheetName.h"
#include "XlsText.h"
#include "XlsWorkbook.h"

#include <freexl.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pyralo;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- helpers

class TTempFolder {
public:
    // mkdtemp writes the folder's real name over the six X characters, so it needs a buffer it may
    // change; the string is kept as FPath afterwards. Each object gets a new folder, and tests
    // cannot meet each other's files.
    TTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "xls_test_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    // The owner's rights are added first because one test takes write permission off the folder,
    // and its files could not be removed without it. Both calls use the error_code form, so the
    // destructor does not throw while a failed test is being left.
    ~TTempFolder() {
        std::error_code ignored;
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(FPath, ignored);
    }
    fs::path operator/(const std::string& name) const { return FPath / name; }
    const fs::path& path() const { return FPath; }
    // The names are sorted because a directory is listed in no fixed order. The saving tests
    // compare this list with the single expected name to find temporary files left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(FPath))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path FPath;
};

// Runs the command through the shell and returns its standard output. Callers quote paths
// themselves. Standard error is not captured and goes to the test's own output.
std::string runCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[65536];
    // Reads up to the end of the output before pclose is called, so that a long result, such as
    // the cells of a big sheet, does not stop the child at a full pipe.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // pclose waits for the child and returns its wait status, which is non-zero for a failing exit
    // code and for a death by signal. The output read so far is then dropped.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return output;
}

// The mode is passed to the script as it stands; the tests use --records, --summary and --stream,
// and no mode for the plain list of cells. Output that is not JSON gives an empty object, so the
// checks that follow fail on missing values.
QJsonObject readWithXlrd(const fs::path& file, const std::string& mode = "") {
    const std::string output = runCommand("/usr/bin/python3 '" PYRALO_XLS_READER "' " + mode +
                                          " '" + file.string() + "'");
    return QJsonDocument::fromJson(QByteArray::fromStdString(output)).object();
}

QJsonArray xlrdSheets(const fs::path& file, const std::string& mode = "") {
    return readWithXlrd(file, mode)["sheets"].toArray();
}

// Cells of an xlrd sheet by "row,col".
std::map<std::string, QJsonObject> cellsByPosition(const QJsonObject& sheet) {
    std::map<std::string, QJsonObject> cells;
    for (const auto& value : sheet["cells"].toArray()) {
        const QJsonObject cell = value.toObject();
        cells[std::to_string(cell["r"].toInt()) + "," + std::to_string(cell["c"].toInt())] = cell;
    }
    return cells;
}

// Must build the same text as the keys in cellsByPosition: at(6, 1) is "6,1". Looking up a missing
// cell with the map's at() throws, which ends the test as a failure.
std::string at(int row, int col) { return std::to_string(row) + "," + std::to_string(col); }

// Holds one open libfreexl workbook and closes it at the end. The order of use is fixed: check
// openResult, call select, then read cells, because the library reads from whichever sheet was
// made active last. The methods are const although select changes that state inside the library.
class TFreeXlBook {
public:
    // freexl_open can report success yet give no handle when it rejects the content.
    explicit TFreeXlBook(const fs::path& file) {
        FOpenResult = freexl_open(file.c_str(), &FHandle);
        if (FOpenResult == FREEXL_OK && !FHandle)
            FOpenResult = FREEXL_CRAFTED_FILE;
    }
    ~TFreeXlBook() {
        if (FHandle)
            freexl_close(FHandle);
    }
    int openResult() const { return FOpenResult; }
    const void* handle() const { return FHandle; }

    unsigned info(unsigned short what) const {
        // Starts at zero so that a failed call returns a defined number. EXPECT is used in these
        // helpers because ASSERT returns without a value and so cannot stand in a function that
        // returns one.
        unsigned value = 0;
        EXPECT_EQ(freexl_get_info(FHandle, what, &value), FREEXL_OK);
        return value;
    }
    std::string sheetName(unsigned short index) const {
        const char* name = nullptr;
        EXPECT_EQ(freexl_get_worksheet_name(FHandle, index, &name), FREEXL_OK);
        return name ? name : "";
    }
    // Makes the sheet active for cell() and text() and returns its size as counts, not last
    // indexes: a cell at row 65535, column 255 gives 65536 and 256.
    std::pair<unsigned, unsigned short> select(unsigned short index) const {
        EXPECT_EQ(freexl_select_active_worksheet(FHandle, index), FREEXL_OK);
        unsigned rows = 0;
        unsigned short cols = 0;
        EXPECT_EQ(freexl_worksheet_dimensions(FHandle, &rows, &cols), FREEXL_OK);
        return {rows, cols};
    }
    FreeXL_CellValue cell(unsigned row, unsigned short col) const {
        FreeXL_CellValue value{};
        EXPECT_EQ(freexl_get_cell_value(FHandle, row, col, &value), FREEXL_OK);
        return value;
    }
    // Dates are accepted beside real text because libfreexl hands them out as formatted strings,
    // for example "2023-03-15". The characters belong to the library, so they are copied into the
    // returned string.
    std::string text(unsigned row, unsigned short col) const {
        const FreeXL_CellValue value = cell(row, col);
        EXPECT_TRUE(value.type == FREEXL_CELL_SST_TEXT || value.type == FREEXL_CELL_TEXT ||
                    value.type == FREEXL_CELL_DATE || value.type == FREEXL_CELL_DATETIME)
            << "cell " << row << "," << col << " type " << int(value.type);
        return value.value.text_value ? value.value.text_value : "";
    }

private:
    const void* FHandle = nullptr;
    int FOpenResult = -1;
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a
// difference in the caller's comparison and not as an error here.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, lowest first: 01 02 00 00 gives 513. Each char goes through uint8_t because a
// signed char of 0x80 or more would otherwise spread its sign over the upper bits.
uint32_t le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Serial day of the 1900 date system: days since 1899-12-30 (valid from 1900-03-01).
double serialOf(std::chrono::year_month_day date, std::chrono::seconds timeOfDay = {}) {
    using namespace std::chrono;
    // Day 0 is 1899-12-30, so 1900-03-01 is 61, and 2024-03-15 is 45366. The time of day is added
    // as a fraction: 10:01 is 36060 of 86400 seconds.
    const auto days = (sys_days(date) - sys_days(1899y / December / 30)).count();
    return double(days) + double(timeOfDay.count()) / 86400.0;
}

// The piece is repeated whole, so for text outside ASCII the count is in characters and not bytes:
// 32 times "Д" is 32 characters but 64 bytes.
std::string repeat(std::string_view piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// ---------------------------------------------------------------- text

TEST(XlsText, LatinOneTextIsStoredOneBytePerCharacterOtherTextAsUtf16) {
    const TXlsEncodedText latin = EncodeXlsText(std::string_view("Température °C"));
    EXPECT_FALSE(latin.wide);
    // Each accented character is its Latin-1 code in one byte. The literal is split after B0
    // because the letter C is a hexadecimal digit and would be read into the escape.
    EXPECT_EQ(latin.bytes, "Temp\xE9rature \xB0" "C");

    const TXlsEncodedText cyrillic = EncodeXlsText(std::string_view("Дa"));
    EXPECT_TRUE(cyrillic.wide);
    // One Cyrillic letter makes the whole text wide, the plain "a" included: 0x0414 and 0x0061,
    // low byte first. The length 4 is given because the last byte is zero, at which a string built
    // from the bare literal would stop.
    EXPECT_EQ(cyrillic.bytes, std::string("\x14\x04" "a\x00", 4));

    // A character outside the BMP becomes a surrogate pair: two characters for Excel.
    EXPECT_EQ(EncodeXlsText(std::string_view("\xF0\x9F\x8C\xA1")).charCount(), 2u);
}

TEST(XlsText, MalformedUtf8IsRejected) {
    // In order: a sequence cut short, a continuation byte alone, an overlong form, a surrogate, a
    // code beyond U+10FFFF, text ending within a character, and a byte that UTF-8 does not use.
    for (const std::string bad : {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "ab\xE2\x82", "\xFF"}) {
        EXPECT_THROW(Utf8ToUtf16(bad), EXlsError) << testing::PrintToString(bad);
        TXlsWorkbook book;
        // The same error has to come out of writeLabel, so malformed text is refused when the cell
        // is written and not later during the save.
        EXPECT_THROW(book.addSheet("S").writeLabel(0, 0, bad), EXlsError);
    }
}

// ---------------------------------------------------------------- cells read back

TEST(XlsCells, LabelsInAnyScriptReadBackThroughBothReaders) {
    const std::vector<std::string> texts = {
        "Registration start date and time",
        "",
        "Température °C, µs, ½",
        "Датчик температуры",
        "温度センサー",
        "Mixed: Ω ± 🌡 end",
        "quote \" comma , semicolon ;",
    };
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Labels");
    for (size_t i = 0; i < texts.size(); ++i)
        sheet.writeLabel(int(i), 0, texts[i]);
    book.save(folder / "labels.xls");

    // The file is read by two libraries that share no code with the writer, so a mistake in the
    // format has to be misread in the same way by both to pass.
    const auto cells = cellsByPosition(xlrdSheets(folder / "labels.xls")[0].toObject());
    TFreeXlBook freexl(folder / "labels.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    freexl.select(0);
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(cells.count(at(int(i), 0))) << texts[i];
        if (texts[i].empty()) {
            // An empty text is a blank cell, as other .xls writers make it.
            EXPECT_EQ(cells.at(at(int(i), 0))["type"].toString(), "blank");
            EXPECT_EQ(freexl.cell(unsigned(i), 0).type, FREEXL_CELL_NULL);
            // A blank cell has neither a text value nor one of the types text() accepts, so the
            // checks below do not apply to it.
            continue;
        }
        EXPECT_EQ(cells.at(at(int(i), 0))["type"].toString(), "text");
        EXPECT_EQ(cells.at(at(int(i), 0))["value"].toString().toStdString(), texts[i]);
        EXPECT_EQ(freexl.text(unsigned(i), 0), texts[i]);
    }
}

TEST(XlsCells, NumbersKeepTheirValueAndShowTheirFormat) {
    struct TCase {
        double value;
        TXlsCellFormat format;
        const char* formatText;
    };
    const std::vector<TCase> cases = {
        {12.3456, {}, "General"},
        {12.3456, {.number = TXlsNumberFormat::TwoDecimals}, "0.00"},
        {-2.5, {.number = TXlsNumberFormat::TwoDecimals, .bold = true}, "0.00"},
        {1234567.891, {.number = TXlsNumberFormat::TwoDecimals, .centred = true}, "0.00"},
        {1e-300, {.centred = true, .bold = true}, "General"},
        {-0.0, {}, "General"},
    };
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Numbers");
    for (size_t i = 0; i < cases.size(); ++i)
        sheet.writeNumber(int(i), 1, cases[i].value, cases[i].format);
    book.save(folder / "numbers.xls");

    const auto cells = cellsByPosition(xlrdSheets(folder / "numbers.xls")[0].toObject());
    TFreeXlBook freexl(folder / "numbers.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    freexl.select(0);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject cell = cells.at(at(int(i), 1));
        EXPECT_EQ(cell["type"].toString(), "number");
        EXPECT_EQ(cell["value"].toDouble(), cases[i].value);
        EXPECT_EQ(cell["format"].toString().toStdString(), cases[i].formatText);
        EXPECT_EQ(cell["bold"].toBool(), cases[i].format.bold);
        EXPECT_EQ(cell["centred"].toBool(), cases[i].format.centred);
        const FreeXL_CellValue value = freexl.cell(unsigned(i), 1);
        // None of the cases is a whole number except -0.0, whose sign an integer could not carry.
        // Whole numbers may come back from libfreexl as integers; freexlHolds deals with those.
        ASSERT_EQ(value.type, FREEXL_CELL_DOUBLE);
        EXPECT_EQ(value.value.double_value, cases[i].value);
    }
}

TEST(XlsCells, NonFiniteNumbersAreRejected) {
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("S");
    EXPECT_THROW(sheet.writeNumber(0, 0, std::nan("")), EXlsError);
    EXPECT_THROW(sheet.writeNumber(0, 0, HUGE_VAL), EXlsError);
    EXPECT_THROW(sheet.writeDateTime(0, 0, -HUGE_VAL), EXlsError);
    // The refusals above must come before anything is stored; otherwise a later save would write a
    // cell that no reader can show.
    EXPECT_EQ(sheet.cellCount(), 0u);
}

TEST(XlsCells, DatesAndDateTimesAreRecognisedAsDates) {
    using namespace std::chrono;
    struct TCase {
        year_month_day date;
        seconds time;
        bool withTime;
    };
    const std::vector<TCase> cases = {
        {1900y / March / 1, 0s, false},
        {2000y / February / 29, 0s, false},
        {2023y / June / 15, 10h + 1min, true},
        {2000y / February / 29, 12h + 34min + 56s, true},
        {2024y / December / 31, 23h + 59min + 59s, true},
        {2024y / January / 1, 0s, true},
    };
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Dates");
    for (size_t i = 0; i < cases.size(); ++i) {
        const double serial = serialOf(cases[i].date, cases[i].time);
        if (cases[i].withTime)
            sheet.writeDateTime(int(i), 0, serial);
        else
            sheet.writeDate(int(i), 0, serial);
    }
    book.save(folder / "dates.xls");

    const auto cells = cellsByPosition(xlrdSheets(folder / "dates.xls")[0].toObject());
    TFreeXlBook freexl(folder / "dates.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    freexl.select(0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const hh_mm_ss<seconds> time(c.time);
        // Splits the seconds into hours, minutes and seconds, so the expected list has the six
        // parts in the order in which xlrd's date is compared: year, month, day, hour, minute,
        // second.
        const std::vector<int> expected = {int(c.date.year()),  int(unsigned(c.date.month())),
                                           int(unsigned(c.date.day())), int(time.hours().count()),
                                           int(time.minutes().count()), int(time.seconds().count())};
        const QJsonObject cell = cells.at(at(int(i), 0));
        ASSERT_EQ(cell["type"].toString(), "date") << i;
        std::vector<int> actual;
        for (const auto& part : cell["date"].toArray())
            actual.push_back(part.toInt());
        EXPECT_EQ(actual, expected) << i;

        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", expected[0], expected[1], expected[2]);
        std::string expectedText = text;
        if (c.withTime) {
            std::snprintf(text, sizeof text, " %02d:%02d:%02d", expected[3], expected[4],
                          expected[5]);
            expectedText += text;
        }
        // The last case is midnight written with writeDateTime. Its serial is a whole number like
        // that of a plain date, so the type can only come from the cell's format.
        EXPECT_EQ(freexl.cell(unsigned(i), 0).type,
                  c.withTime ? FREEXL_CELL_DATETIME : FREEXL_CELL_DATE)
            << i;
        EXPECT_EQ(freexl.text(unsigned(i), 0), expectedText);
    }
}

TEST(XlsCells, WritingACellAgainReplacesItWhateverTheOrder) {
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("S");
    sheet.writeNumber(5, 5, 1);
    sheet.writeLabel(2, 3, "first");
    sheet.writeNumber(0, 0, 7);
    sheet.writeLabel(5, 5, "replaced");
    sheet.writeNumber(2, 3, 42);
    book.save(folder / "overwrite.xls");

    const QJsonObject read = xlrdSheets(folder / "overwrite.xls")[0].toObject();
    const auto cells = cellsByPosition(read);
    // Five writes on three positions leave three cells, each with its last content, even where a
    // label replaces a number or the other way round. The size follows the furthest cell, row 5
    // and column 5, and is therefore 6 by 6.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.at(at(0, 0))["value"].toDouble(), 7);
    EXPECT_EQ(cells.at(at(2, 3))["value"].toDouble(), 42);
    EXPECT_EQ(cells.at(at(5, 5))["value"].toString(), "replaced");
    EXPECT_EQ(read["nrows"].toInt(), 6);
    EXPECT_EQ(read["ncols"].toInt(), 6);
}

TEST(XlsCells, TheLastRowAndColumnAreUsableAndOneBeyondIsAnError) {
    struct TCase {
        int row, col;
        const char* limit;
    };
    // The message must name the limit that was broken. Where both are, as with row 70000 and
    // column 300, the row limit is the one reported.
    const std::vector<TCase> outside = {
        {65536, 0, "65536 rows"}, {-1, 0, "65536 rows"}, {0, 256, "256 columns"},
        {0, -1, "256 columns"},   {70000, 300, "65536 rows"},
    };
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Edge");
    // The writing methods and mergeCells go through the same list. A merge ending at row -1 is
    // also a reversed range, yet it must be reported as outside the sheet.
    const std::vector<std::function<void(int, int)>> writers = {
        [&](int r, int c) { sheet.writeNumber(r, c, 1); },
        [&](int r, int c) { sheet.writeLabel(r, c, "x"); },
        [&](int r, int c) { sheet.writeDate(r, c, 45000); },
        [&](int r, int c) { sheet.writeDateTime(r, c, 45000.5); },
        [&](int r, int c) { sheet.mergeCells(0, 0, r, c); },
    };
    for (const TCase& c : outside)
        for (size_t w = 0; w < writers.size(); ++w) {
            try {
                writers[w](c.row, c.col);
                ADD_FAILURE() << "no error for " << c.row << "," << c.col << " writer " << w;
            } catch (const EXlsError& e) {
                EXPECT_NE(std::string(e.what()).find(c.limit), std::string::npos) << e.what();
            }
        }
    // No refused call left a cell or a range behind, so the sheet saved below holds just its two
    // corner cells and the sizes read back come from them alone.
    EXPECT_EQ(sheet.cellCount(), 0u);
    EXPECT_TRUE(sheet.mergedRanges().empty());

    TTempFolder folder;
    sheet.writeLabel(65535, 255, "corner");
    sheet.writeNumber(0, 0, 1);
    book.save(folder / "edge.xls");
    const QJsonObject read = xlrdSheets(folder / "edge.xls")[0].toObject();
    EXPECT_EQ(read["nrows"].toInt(), 65536);
    EXPECT_EQ(read["ncols"].toInt(), 256);
    EXPECT_EQ(cellsByPosition(read).at(at(65535, 255))["value"].toString(), "corner");
    TFreeXlBook freexl(folder / "edge.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    EXPECT_EQ(freexl.select(0), std::make_pair(65536u, (unsigned short)256));
    EXPECT_EQ(freexl.text(65535, 255), "corner");
}

// ---------------------------------------------------------------- compact numbers (RK, MULRK)

std::string hexBits(double value) {
    // Sixteen hexadecimal digits and the closing zero. Comparing bits and not values tells -0.0
    // from 0.0, which are equal under ==, and shows a difference of one unit in the last place.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return text;
}

// The cell records of each sheet as stored: [name, row, first col, last col, data size].
QJsonArray storedRecords(const fs::path& file) {
    return xlrdSheets(file, "--records");
}

// JSON text, so that a failed comparison shows readable records.
std::string jsonText(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// One value with the expected choice between the 4-byte RK form and the 8-byte NUMBER form. The
// table's order matters to the test that writes the whole list in one row, because neighbours that
// both fit RK share a record there.
struct TRkCase {
    const char* name;
    double value;
    bool rk; // whether a reader gets exactly this double back from a 4-byte RK number
};

// Hundredths are what registrations hold; the rest probe each RK form and its limits.
const std::vector<TRkCase> RK_CASES = {
    {"zero", 0.0, true},
    {"one", 1.0, true},
    {"minus three", -3.0, true},
    {"a date", 45000.0, true},
    {"a half", 0.5, true},
    {"12.34", 12.34, true},
    {"-2.50", -2.50, true},
    {"0.01", 0.01, true},
    {"-0.01", -0.01, true},
    {"99.99", 99.99, true},
    {"12345.67", 12345.67, true},
    {"largest hundredths", 5368709.11, true},
    {"smallest hundredths", -5368709.12, true},
    {"largest 30-bit integer", 536870911.0, true},
    {"its negative", -536870911.0, true},
    {"smallest 30-bit integer", -536870912.0, true},
    {"2^29, a power of two", 536870912.0, true},
    {"123456789", 123456789.0, true},
    {"2^30, a power of two", 1073741824.0, true},
    {"negative zero keeps its sign", -0.0, true},
    {"a subnormal with few bits", std::ldexp(1.0, -1030), true},
    {"0.1 + 0.2", 0.1 + 0.2, false},
    {"1e300", 1e300, false},
    {"1e-300", 1e-300, false},
    {"123456.785", 123456.785, false},
    {"12.3456", 12.3456, false},
    {"0.001", 0.001, false},
    {"2^29 + 1", 536870913.0, false},
    {"-2^29 - 1", -536870913.0, false},
    {"2^30 - 1", 1073741823.0, false},
    {"2^30 + 1", 1073741825.0, false},
    {"hundredths past the integer range", 5368709.13, false},
    {"the smallest subnormal", std::numeric_limits<double>::denorm_min(), false},
    {"the largest subnormal", std::nextafter(std::numeric_limits<double>::min(), 0.0), false},
    {"the largest double", std::numeric_limits<double>::max(), false},
};

TEST(XlsRkNumber, EveryEncodingDecodesToTheSameDoubleBitForBit) {
    // An RK number holds either a 30-bit integer or the top 30 bits of a double, each optionally
    // divided by 100. So 2^29 fits as a double although it is past the integer range, while 2^29 +
    // 1 fits neither way. 5368709.11 fits as 536870911 divided by 100.
    for (const TRkCase& c : RK_CASES) {
        SCOPED_TRACE(c.name);
        const std::optional<uint32_t> rk = EncodeRk(c.value);
        // Checked in both directions: a value that should fit but gets no code fails, as does a
        // code for a value that RK cannot hold exactly.
        ASSERT_EQ(rk.has_value(), c.rk);
        if (rk) {
            EXPECT_EQ(hexBits(DecodeRk(*rk)), hexBits(c.value));
        }
    }
}

TEST(XlsRkNumber, EveryHundredthInTheIntegerRangeIsAnRkNumber) {
    // Returns an AssertionResult so that the loops below can stop at the first bad value with its
    // number of hundredths in the message.
    const auto check = [](int64_t hundredths) {
        const double value = double(hundredths) / 100.0; // the double nearest the decimal
        const std::optional<uint32_t> rk = EncodeRk(value);
        if (!rk)
            return ::testing::AssertionFailure() << hundredths << " has no RK number";
        if (hexBits(DecodeRk(*rk)) != hexBits(value))
            return ::testing::AssertionFailure() << hundredths << " decodes differently";
        return ::testing::AssertionSuccess();
    };
    // The values from -2000.00 to 2000.00 without a gap, then 20000 steps inward from each end of
    // the integer range, which starts at 5368709.11 on the upper side.
    for (int64_t i = -200000; i <= 200000; ++i)
        ASSERT_TRUE(check(i));
    for (int64_t i = 0; i < 20000; ++i) {
        ASSERT_TRUE(check(RK_INTEGER_MAX - i));
        ASSERT_TRUE(check(RK_INTEGER_MIN + i));
    }
}

TEST(XlsRkNumber, ArbitraryDoublesAreEncodedOnlyWhenExact) {
    // The seed is fixed, so each run draws the same values and a failure can be repeated.
    std::mt19937_64 random(20240315);
    int encoded = 0;
    for (int i = 0; i < 2000000; ++i) {
        double value;
        // The four kinds of value take turns, a quarter of the loop each.
        switch (i % 4) {
        case 0: // any bit pattern
            value = std::bit_cast<double>(random());
            break;
        case 1: // hundredths, some nudged off by one unit in the last place
            // Reaches from about -6,000,000.00 to 6,000,000.00, so some values lie past the RK
            // integer range on both sides. Half of them are then moved to the neighbouring double,
            // which is no longer the one nearest to the decimal.
            value = double(int64_t(random() % 1200000000) - 600000000) / 100.0;
            if (random() % 2)
                value = std::nextafter(value, random() % 2 ? HUGE_VAL : -HUGE_VAL);
            break;
        case 2: // integers around the 30-bit limits
            // Up to 2000 either side of the largest or the smallest 30-bit integer, so both the
            // last value that fits and the first that does not are met many times.
            value = double(int64_t(random() % 4000) - 2000 + (random() % 2 ? 536870911 : -536870912));
            break;
        default: // fractions of few bits at any scale
            // The factor has at most 12 bits and the exponent runs from -1074 to 1025, from the
            // subnormals up to values that overflow to infinity; the next check drops those.
            value = std::ldexp(double(int64_t(random() % 4096) - 2048), int(random() % 2100) - 1074);
            break;
        }
        if (!std::isfinite(value))
            continue;
        const std::optional<uint32_t> rk = EncodeRk(value);
        if (!rk)
            continue;
        ++encoded;
        // Having no code is always allowed here, since the value can be stored as a NUMBER. A code
        // that decodes to another double is not, because the exported value would change
        // unnoticed.
        ASSERT_EQ(hexBits(DecodeRk(*rk)), hexBits(value)) << std::hexfloat << value;
    }
    // Without a lower bound an EncodeRk that returned nothing would pass, as the loop would then
    // compare no value at all.
    EXPECT_GT(encoded, 500000);
}

// Which of the readers' results counts as the value: libfreexl reports numbers stored as
// RK integers as integers.
::testing::AssertionResult freexlHolds(const TFreeXlBook& book, unsigned row, unsigned short col,
                                       double expected) {
    const FreeXL_CellValue value = book.cell(row, col);
    // An integer zero is not accepted for an expected -0.0, since the sign would be lost. Such a
    // value has to come back as a double and pass the bit comparison below.
    if (value.type == FREEXL_CELL_INT && double(value.value.int_value) == expected &&
        !(expected == 0 && std::signbit(expected)))
        return ::testing::AssertionSuccess();
    if (value.type == FREEXL_CELL_DOUBLE && hexBits(value.value.double_value) == hexBits(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "libfreexl has type " << int(value.type) << ", double "
           << hexBits(value.value.double_value) << ", int " << value.value.int_value;
}

TEST(XlsCells, CompactNumbersReadBackAsTheExactDoubleInBothReaders) {
    // Each value alone in its row (an RK or NUMBER record of its own), and all of them in
    // one row with rotating formats, so that runs of RK numbers are broken by the others.
    const std::vector<TXlsCellFormat> formats = {
        {},
        {.number = TXlsNumberFormat::TwoDecimals},
        {.number = TXlsNumberFormat::TwoDecimals, .bold = true},
        {.centred = true},
    };
    // The single values take rows 0 to size - 1, so this is the first free row below them.
    const int rowOfAll = int(RK_CASES.size());
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Numbers");
    for (size_t i = 0; i < RK_CASES.size(); ++i) {
        // The same value goes to column 0 of its own row and to column i of the common row, with
        // the same format, so one set of expectations serves both places.
        sheet.writeNumber(int(i), 0, RK_CASES[i].value, formats[i % formats.size()]);
        sheet.writeNumber(rowOfAll, int(i), RK_CASES[i].value, formats[i % formats.size()]);
    }
    book.save(folder / "numbers.xls");

    const QJsonObject read = xlrdSheets(folder / "numbers.xls")[0].toObject();
    EXPECT_EQ(read["nrows"].toInt(), rowOfAll + 1);
    EXPECT_EQ(read["ncols"].toInt(), int(RK_CASES.size()));
    const auto cells = cellsByPosition(read);
    TFreeXlBook freexl(folder / "numbers.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    freexl.select(0);
    for (size_t i = 0; i < RK_CASES.size(); ++i) {
        SCOPED_TRACE(RK_CASES[i].name);
        const TXlsCellFormat& format = formats[i % formats.size()];
        for (const auto& [row, col] : {std::pair(int(i), 0), std::pair(rowOfAll, int(i))}) {
            const QJsonObject cell = cells.at(at(row, col));
            EXPECT_EQ(cell["type"].toString(), "number");
            EXPECT_EQ(cell["bits"].toString().toStdString(), hexBits(RK_CASES[i].value));
            EXPECT_EQ(cell["format"].toString(),
                      format.number == TXlsNumberFormat::TwoDecimals ? "0.00" : "General");
            EXPECT_EQ(cell["bold"].toBool(), format.bold);
            EXPECT_EQ(cell["centred"].toBool(), format.centred);
            EXPECT_TRUE(freexlHolds(freexl, unsigned(row), (unsigned short)col, RK_CASES[i].value));
        }
    }

    // How each value was stored: the single ones as RK or NUMBER, the row as runs.
    const QJsonArray records = storedRecords(folder / "numbers.xls")[0].toObject()["records"].toArray();
    // Records are stored row by row. The first ones, one per value, belong to the single cells,
    // and what follows them is the common row.
    ASSERT_GE(records.size(), rowOfAll);
    for (size_t i = 0; i < RK_CASES.size(); ++i)
        EXPECT_EQ(records[int(i)].toArray()[0].toString().toStdString(),
                  RK_CASES[i].rk ? "RK" : "NUMBER")
            << RK_CASES[i].name;
    QJsonArray expectedRow;
    // Works out the records expected for the common row: neighbouring values that fit RK are
    // gathered into one run, and each other value stands alone. The rotating formats do not end a
    // run, because a MULRK record keeps a format for each cell.
    for (size_t first = 0; first < RK_CASES.size();) {
        size_t end = first + 1;
        if (RK_CASES[first].rk)
            while (end < RK_CASES.size() && RK_CASES[end].rk)
                ++end;
        const int count = int(end - first);
        const char* name = !RK_CASES[first].rk ? "NUMBER" : count == 1 ? "RK" : "MULRK";
        // Row, column and format take 2 bytes each, followed by an 8-byte double or a 4-byte RK
        // number: 14 or 10. MULRK has 6 bytes for the row and its first and last column, then 6
        // per cell, so two cells make 18.
        const int size = !RK_CASES[first].rk ? 14 : count == 1 ? 10 : 6 + 6 * count;
        expectedRow.append(QJsonArray({name, rowOfAll, int(first), int(end - 1), size}));
        first = end;
    }
    QJsonArray actualRow;
    for (int i = rowOfAll; i < records.size(); ++i)
        actualRow.append(records[i]);
    EXPECT_EQ(jsonText(actualRow), jsonText(expectedRow));
}

TEST(XlsCells, LabelsBlanksAndGapsSplitRunsOfNumbers) {
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Mixed");
    const TXlsCellFormat twoDecimals{.number = TXlsNumberFormat::TwoDecimals};
    // Row 0: a label, three numbers in three formats, a label, one number, a number that
    // needs 8 bytes, two numbers, a blank, a number, a gap, two numbers up to the last column.
    sheet.writeLabel(0, 0, "Time");
    // A date is stored as a number with a date format. 45000 fits RK, so this cell is the start of
    // the run over columns 1 to 3 and gets no record of its own.
    sheet.writeDate(0, 1, 45000);
    sheet.writeNumber(0, 2, 12.34, twoDecimals);
    sheet.writeNumber(0, 3, -2.5, {.bold = true});
    sheet.writeLabel(0, 4, "T");
    sheet.writeNumber(0, 5, 21.5);
    // This sum is not exactly 0.3 and has no RK form, so it needs a NUMBER record and separates
    // column 5 from the run at columns 7 and 8.
    sheet.writeNumber(0, 6, 0.1 + 0.2);
    sheet.writeNumber(0, 7, 7, twoDecimals);
    sheet.writeNumber(0, 8, 8.01, {.centred = true});
    // A blank is a stored cell with a record of its own, so it ends a run just as a label does.
    sheet.writeBlank(0, 9);
    sheet.writeNumber(0, 10, 10);
    // Columns 11 to 253 stay unwritten. A run covers adjacent columns only, so column 10 becomes
    // an RK record alone and a new run starts here.
    sheet.writeNumber(0, 254, 254.54);
    sheet.writeNumber(0, 255, 255.55);
    // Row 1 starts with numbers that must not join row 0's run at the last column.
    sheet.writeNumber(1, 0, 1.0);
    sheet.writeNumber(1, 1, 1.01);
    // Row 2: a full row of numbers, written backwards, is one run of 256 cells.
    for (int col = XLS_MAX_COLUMNS - 1; col >= 0; --col)
        sheet.writeNumber(2, col, col / 100.0, col % 2 ? twoDecimals : TXlsCellFormat{});
    // Row 3: a number replaced by a label in the middle of a run.
    for (int col = 0; col < 5; ++col)
        sheet.writeNumber(3, col, col + 0.25);
    // The run must be formed from the final cells: the label leaves numbers at columns 0 and 1 and
    // at 3 and 4, two runs of 18 bytes each.
    sheet.writeLabel(3, 2, "replaced");
    book.save(folder / "mixed.xls");

    const QJsonObject stored = storedRecords(folder / "mixed.xls")[0].toObject();
    const QJsonArray expected = {
        QJsonArray({"LABELSST", 0, 0, 0, 10}),  QJsonArray({"MULRK", 0, 1, 3, 24}),
        QJsonArray({"LABELSST", 0, 4, 4, 10}),  QJsonArray({"RK", 0, 5, 5, 10}),
        QJsonArray({"NUMBER", 0, 6, 6, 14}),    QJsonArray({"MULRK", 0, 7, 8, 18}),
        QJsonArray({"BLANK", 0, 9, 9, 6}),      QJsonArray({"RK", 0, 10, 10, 10}),
        QJsonArray({"MULRK", 0, 254, 255, 18}), QJsonArray({"MULRK", 1, 0, 1, 18}),
        QJsonArray({"MULRK", 2, 0, 255, 6 + 6 * 256}),
        QJsonArray({"MULRK", 3, 0, 1, 18}),     QJsonArray({"LABELSST", 3, 2, 2, 10}),
        QJsonArray({"MULRK", 3, 3, 4, 18}),
    };
    EXPECT_EQ(jsonText(stored["records"].toArray()), jsonText(expected));
    // 8224 bytes is the most data one record may hold in this format. The longest run, 256 cells,
    // takes 6 + 6 * 256 = 1542.
    EXPECT_LE(stored["max_size"].toInt(), 8224);

    const QJsonObject read = xlrdSheets(folder / "mixed.xls")[0].toObject();
    EXPECT_EQ(read["nrows"].toInt(), 4);
    EXPECT_EQ(read["ncols"].toInt(), 256);
    const auto cells = cellsByPosition(read);
    TFreeXlBook freexl(folder / "mixed.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    EXPECT_EQ(freexl.select(0), std::make_pair(4u, (unsigned short)256));

    struct TExpected {
        int row, col;
        double value;
        const char* format;
        bool bold, centred;
    };
    const std::vector<TExpected> numbers = {
        {0, 2, 12.34, "0.00", false, false}, {0, 3, -2.5, "General", true, false},
        {0, 5, 21.5, "General", false, false}, {0, 6, 0.1 + 0.2, "General", false, false},
        {0, 7, 7, "0.00", false, false},     {0, 8, 8.01, "General", false, true},
        {0, 10, 10, "General", false, false}, {0, 254, 254.54, "General", false, false},
        {0, 255, 255.55, "General", false, false}, {1, 0, 1.0, "General", false, false},
        {1, 1, 1.01, "General", false, false}, {3, 0, 0.25, "General", false, false},
        {3, 1, 1.25, "General", false, false}, {3, 3, 3.25, "General", false, false},
        {3, 4, 4.25, "General", false, false},
    };
    for (const TExpected& e : numbers) {
        SCOPED_TRACE(at(e.row, e.col));
        const QJsonObject cell = cells.at(at(e.row, e.col));
        EXPECT_EQ(cell["type"].toString(), "number");
        EXPECT_EQ(cell["bits"].toString().toStdString(), hexBits(e.value));
        EXPECT_EQ(cell["format"].toString().toStdString(), e.format);
        EXPECT_EQ(cell["bold"].toBool(), e.bold);
        EXPECT_EQ(cell["centred"].toBool(), e.centred);
        EXPECT_TRUE(freexlHolds(freexl, unsigned(e.row), (unsigned short)e.col, e.value));
    }
    for (int col = 0; col < XLS_MAX_COLUMNS; ++col) {
        // Odd columns were written with two decimals and even ones with the general format, so
        // this shows that each cell in the long run kept its own format and value.
        const QJsonObject cell = cells.at(at(2, col));
        ASSERT_EQ(cell["bits"].toString().toStdString(), hexBits(col / 100.0)) << col;
        ASSERT_EQ(cell["format"].toString(), col % 2 ? "0.00" : "General") << col;
        ASSERT_TRUE(freexlHolds(freexl, 2, (unsigned short)col, col / 100.0)) << col;
    }
    EXPECT_EQ(cells.at(at(0, 1))["type"].toString(), "date");
    // Serial day 45000 is 2023-03-15. The date must still be recognised although it shares its
    // record with two ordinary numbers.
    EXPECT_EQ(freexl.text(0, 1), "2023-03-15");
    EXPECT_EQ(cells.at(at(0, 0))["value"].toString(), "Time");
    EXPECT_EQ(cells.at(at(0, 4))["value"].toString(), "T");
    EXPECT_EQ(cells.at(at(0, 9))["type"].toString(), "blank");
    EXPECT_EQ(cells.at(at(3, 2))["value"].toString(), "replaced");
    EXPECT_EQ(freexl.text(3, 2), "replaced");
    // A column in the gap is absent from the file and not stored as a blank, unlike column 9
    // above.
    EXPECT_EQ(cells.count(at(0, 11)), 0u);
}

// ---------------------------------------------------------------- layout

TEST(XlsLayout, MergedRangesAndColumnWidthsAreReported) {
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Layout");
    sheet.writeMergedLabel(6, 1, 6, 3, "Smart sensor 1");
    sheet.writeMergedLabel(6, 4, 6, 6, "Analog sensor", {.centred = true, .bold = true});
    sheet.mergeCells(10, 0, 12, 1);
    sheet.setColumnWidth(0, 20);
    sheet.setColumnWidth(3, 8.5);
    sheet.setColumnWidth(255, 255);
    sheet.setColumnWidth(7, 0);
    book.save(folder / "layout.xls");

    const QJsonObject read = xlrdSheets(folder / "layout.xls")[0].toObject();
    // xlrd reports merged ranges half-open: rlo, rhi, clo, chi.
    EXPECT_EQ(read["merged"].toArray(),
              QJsonArray({QJsonArray({6, 7, 1, 4}), QJsonArray({6, 7, 4, 7}),
                          QJsonArray({10, 13, 0, 2})}));
    const auto cells = cellsByPosition(read);
    // The merged label at column 1 was written without a format and comes out centred but not
    // bold, which is the default of writeMergedLabel.
    EXPECT_TRUE(cells.at(at(6, 1))["centred"].toBool());
    EXPECT_FALSE(cells.at(at(6, 1))["bold"].toBool());
    EXPECT_TRUE(cells.at(at(6, 4))["bold"].toBool());
    const QJsonObject widths = read["col_widths"].toObject();
    // Widths are kept in 1/256 of a character: 8.5 becomes 2176. A width of 0 is a setting like
    // the others and must appear, while columns that were never set must not.
    EXPECT_EQ(widths, QJsonObject({{"0", 20 * 256}, {"3", 8.5 * 256}, {"7", 0}, {"255", 255 * 256}}));
}

TEST(XlsLayout, ManyMergedRangesAreSplitOverSeveralRecords) {
    // One MERGEDCELLS record holds at most 1026 ranges.
    for (const int count : {1026, 1027, 2 * 1026 + 5}) {
        TTempFolder folder;
        TXlsWorkbook book;
        TXlsSheet& sheet = book.addSheet("Merges");
        // The last column changes between 1, 2 and 3 from row to row, so ranges that were lost,
        // repeated or put in the wrong order at a record boundary would not match below. xlrd's
        // end is one past the last column, hence 2 + i % 3.
        for (int i = 0; i < count; ++i)
            sheet.mergeCells(i, 0, i, 1 + i % 3);
        book.save(folder / "merges.xls");
        const QJsonArray merged = xlrdSheets(folder / "merges.xls")[0].toObject()["merged"].toArray();
        ASSERT_EQ(merged.size(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(merged[i].toArray(), QJsonArray({i, i + 1, 0, 2 + i % 3})) << i;
    }
}

TEST(XlsLayout, InvalidMergesAndWidthsAreRejected) {
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("S");
    sheet.mergeCells(2, 2, 3, 4);
    const std::vector<TXlsRange> bad = {
        {5, 5, 4, 6},     // reversed rows
        {5, 5, 6, 4},     // reversed columns
        {5, 5, 5, 5},     // a single cell
        {3, 4, 3, 5},     // shares a corner with the first range
        {0, 0, 10, 10},   // encloses it
        {0, 0, 0, 256},   // past the last column
    };
    for (const TXlsRange& r : bad)
        EXPECT_THROW(sheet.mergeCells(r.firstRow, r.firstCol, r.lastRow, r.lastCol), EXlsError)
            << r.firstRow << "," << r.firstCol << ".." << r.lastRow << "," << r.lastCol;
    // None of the six refused ranges was kept; only the first merge is there. The next one starts
    // at column 5, right beside that range's last column, 4.
    EXPECT_EQ(sheet.mergedRanges().size(), 1u);
    EXPECT_NO_THROW(sheet.mergeCells(3, 5, 3, 6)); // touching is fine

    // Widths from 0 to 255 are allowed. NaN is listed because it compares false with both limits,
    // so a test for "below 0 or above 255" would let it through.
    for (const double width : {-0.5, 255.5, std::nan("")})
        EXPECT_THROW(sheet.setColumnWidth(0, width), EXlsError) << width;
    EXPECT_THROW(sheet.setColumnWidth(256, 10), EXlsError);
}

TEST(XlsLayout, SheetsKeepTheirNamesOrderAndCells) {
    const std::vector<std::string> names = {"15-03-2024 10.00.00", "Второй лист", "Empty",
                                            "Thirty-one characters exactly!",
                                            "Ünïcödé & (brackets)"};
    TTempFolder folder;
    TXlsWorkbook book;
    for (size_t i = 0; i < names.size(); ++i) {
        TXlsSheet& sheet = book.addSheet(names[i]);
        if (names[i] == "Empty")
            continue;
        // Sheet i gets numbers in its own column i, built from i * 100, so cells that ended up in
        // another sheet would show a wrong place and value: sheet 3 holds 300 to 303 in column 3.
        for (int row = 0; row <= int(i); ++row)
            sheet.writeNumber(row, int(i), double(i * 100 + row));
        sheet.writeLabel(0, 0, names[i]);
    }
    // The names are reported exactly as given and in the order the sheets were added, which is
    // also the order both readers must find in the file.
    EXPECT_EQ(book.sheetNames(), names);
    book.save(folder / "sheets.xls");

    const QJsonArray read = xlrdSheets(folder / "sheets.xls");
    TFreeXlBook freexl(folder / "sheets.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    ASSERT_EQ(read.size(), int(names.size()));
    ASSERT_EQ(freexl.info(FREEXL_BIFF_SHEET_COUNT), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const QJsonObject sheet = read[int(i)].toObject();
        EXPECT_EQ(sheet["name"].toString().toStdString(), names[i]);
        EXPECT_EQ(freexl.sheetName((unsigned short)i), names[i]);
        const auto cells = cellsByPosition(sheet);
        if (names[i] == "Empty") {
            // A sheet without cells still takes its place in the list, so the sheets after it keep
            // their index, and it must read back with no cells at all.
            EXPECT_TRUE(cells.empty());
            continue;
        }
        EXPECT_EQ(cells.at(at(0, 0))["value"].toString().toStdString(), names[i]);
        EXPECT_EQ(cells.at(at(int(i), int(i)))["value"].toDouble(), double(i * 100 + i));
        freexl.select((unsigned short)i);
        EXPECT_EQ(freexl.text(0, 0), names[i]);
    }
}

TEST(XlsLayout, AWorkbookWithoutSheetsCannotBeWritten) {
    TXlsWorkbook book;
    std::ostringstream out;
    // The workbook has no sheet yet, and the error comes at writing time; creating an empty
    // workbook is allowed.
    EXPECT_THROW(book.write(out), EXlsError);
}

// ---------------------------------------------------------------- sheet names

TEST(XlsSheetNames, InvalidNamesAreRejectedWithTheReason) {
    struct TCase {
        std::string name;
        const char* reason;
    };
    const std::vector<TCase> cases = {
        {"", "empty"},
        {std::string(32, 'x'), "longer than 31"},
        {repeat("Д", 32), "longer than 31"},
        {"12:00", "contains one of"},
        {"a/b", "contains one of"},
        {"a\\b", "contains one of"},
        {"why?", "contains one of"},
        {"all*", "contains one of"},
        {"[x", "contains one of"},
        {"x]", "contains one of"},
        {"'quoted", "apostrophe"},
        {"quoted'", "apostrophe"},
        {"DATA", "already has"},
        {"data", "already has"},
        {"ÄRGER", "already has"},
        {"ДАТЧИК", "already has"},
    };
    // The three sheets are in place before the cases run, so that the last four names collide with
    // them. Two of those differ only in the case of non-ASCII letters, so the comparison has to
    // fold more than A to Z.
    TXlsWorkbook book;
    book.addSheet("Data");
    book.addSheet("ärger");
    book.addSheet("датчик");
    for (const TCase& c : cases) {
        try {
            book.addSheet(c.name);
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const EXlsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // A refused name adds no sheet. The two names after this lie just inside the rules: 31
    // Cyrillic letters are 62 bytes, so the limit counts characters, and an apostrophe is allowed
    // away from the ends.
    EXPECT_EQ(book.sheetCount(), 3u);
    EXPECT_NO_THROW(book.addSheet(repeat("Д", 31)));
    EXPECT_NO_THROW(book.addSheet("it's fine"));
}

TEST(XlsSheetNames, MakeValidSheetNameRepairsAnyName) {
    struct TCase {
        std::string wanted;
        std::vector<std::string> existing;
        std::string expected;
    };
    // A number added to avoid a duplicate counts towards the 31 characters: " (2)" takes four, so
    // 27 of the forty x remain. In the case with 30 x and an apostrophe, cutting to 31 leaves the
    // apostrophe last, and it is then removed too, which gives 30.
    const std::vector<TCase> cases = {
        {"15/03/2024 10:00:00", {}, "15-03-2024 10.00.00"},
        {"a\\b?c*d[e]f", {}, "a-b_c_d_e_f"},
        {"'quoted'", {}, "quoted"},
        {"''", {}, "Sheet"},
        {"", {}, "Sheet"},
        {"Data", {"data"}, "Data (2)"},
        {"Data", {"DATA", "Data (2)", "data (3)"}, "Data (4)"},
        {std::string(40, 'x'), {}, std::string(31, 'x')},
        {std::string(40, 'x'), {std::string(31, 'X')}, std::string(27, 'x') + " (2)"},
        {std::string(30, 'x') + "'y", {}, std::string(30, 'x')},
        {repeat("温", 35), {}, repeat("温", 31)},
    };
    for (const TCase& c : cases) {
        const std::string made = MakeValidSheetName(c.wanted, c.existing);
        EXPECT_EQ(made, c.expected) << c.wanted;
        // Whatever comes out must pass the check that addSheet's rules rest on, against the same
        // existing names. This ties the repair to the validation if either changes.
        EXPECT_NO_THROW(ValidateSheetName(made, c.existing)) << made;
    }
}

TEST(XlsSheetNames, RepeatedWantedNamesAllBecomeDistinctSheets) {
    // Two registrations may start in the same second; the exporter relies on this.
    TXlsWorkbook book;
    // sheetNames is asked again in each round, so each new name is made against the sheets added
    // before it. With a list taken once before the loop, the second name would already be a
    // duplicate.
    for (int i = 0; i < 15; ++i)
        book.addSheet(MakeValidSheetName("31/12/2024 23:59:59 with a long tail", book.sheetNames()));
    const auto names = book.sheetNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 15u);
    // The first sheet has no number and the fifteenth gets " (15)". Those five characters leave 26
    // of the repaired name, which end after "with a", for 31 in all.
    EXPECT_EQ(names[14], "31-12-2024 23.59.59 with a (15)");
}

// ---------------------------------------------------------------- shared strings

TEST(XlsSharedStrings, ThousandsOfStringsAndVeryLongOnesSurviveContinueRecords) {
    // The long ones come first so that each spans only two records (see below).
    std::vector<std::string> texts = {
        repeat("0123456789", 1000), // 10000 bytes compressed
        repeat("Датчик", 1000),     // 12000 bytes as UTF-16
    };
    for (int i = 0; i < 6000; ++i) {
        // Lengths and scripts vary so the record boundaries fall at many places.
        const std::string piece = i % 3 == 0 ? "Ж" : (i % 3 == 1 ? "é" : "a");
        // The leading number makes each text different, which the count of stored strings below
        // relies on. The repeated part is 0 to 96 characters long.
        texts.push_back(std::to_string(i) + " " + repeat(piece, size_t(i % 97)));
    }
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Strings");
    for (size_t i = 0; i < texts.size(); ++i) {
        sheet.writeLabel(int(i), 0, texts[i]);
        // Points to a text that column 0 holds as well, so the shared table must hand out the
        // existing entry and not grow.
        sheet.writeLabel(int(i), 1, texts[(i * 7) % texts.size()]); // shared references
    }
    book.save(folder / "strings.xls");

    const auto cells = cellsByPosition(xlrdSheets(folder / "strings.xls")[0].toObject());
    TFreeXlBook freexl(folder / "strings.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    // The table holds each text once: 12004 labels are written but only 6002 strings are stored.
    EXPECT_EQ(freexl.info(FREEXL_BIFF_STRING_COUNT), texts.size());
    freexl.select(0);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& second = texts[(i * 7) % texts.size()];
        ASSERT_EQ(cells.at(at(int(i), 0))["value"].toString().toStdString(), texts[i]) << i;
        ASSERT_EQ(cells.at(at(int(i), 1))["value"].toString().toStdString(), second) << i;
        ASSERT_EQ(freexl.text(unsigned(i), 0), texts[i]) << i;
        ASSERT_EQ(freexl.text(unsigned(i), 1), second) << i;
    }
}

TEST(XlsSharedStrings, TheLongestTextsSpanSeveralContinueRecords) {
    // Checked with xlrd only: libfreexl 1.0.6 rejects a workbook with a string spanning
    // three records and another string after it (the same workbook from xlwt too).
    const std::vector<std::string> texts = {repeat("x", 32767), repeat("é", 20000),
                                            repeat("Датчик", 1500), "after"};
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Long");
    // The first text has 32767 characters, the longest allowed, and fills parts of four records of
    // 8224 bytes. The short text at the end shows that the reader still finds its place after the
    // long ones.
    for (size_t i = 0; i < texts.size(); ++i)
        sheet.writeLabel(int(i), 0, texts[i]);
    book.save(folder / "long.xls");
    const auto cells = cellsByPosition(xlrdSheets(folder / "long.xls")[0].toObject());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(cells.at(at(int(i), 0))["value"].toString().toStdString(), texts[i]) << i;
}

TEST(XlsSharedStrings, StringsLandingAtEveryRecordEndAreSplitCorrectly) {
    // The SST record holds 8224 bytes: 8 of counts, then the first string's 3 header bytes
    // and 8213 - spare characters, leaving `spare` bytes for what follows.
    for (int spare = 0; spare <= 7; ++spare) {
        SCOPED_TRACE(spare);
        // With 4 bytes to spare the second text's 3 header bytes fit, followed by half a UTF-16
        // character. A character must not be divided between two records, so the split has to come
        // before it. With fewer than 3 to spare the header itself does not fit.
        const std::vector<std::string> texts = {std::string(size_t(8213 - spare), 'f'),
                                                repeat("Ю", 100), repeat("é", 50), "end"};
        TTempFolder folder;
        TXlsWorkbook book;
        TXlsSheet& sheet = book.addSheet("Split");
        for (size_t i = 0; i < texts.size(); ++i)
            sheet.writeLabel(int(i), 0, texts[i]);
        book.save(folder / "split.xls");

        const auto cells = cellsByPosition(xlrdSheets(folder / "split.xls")[0].toObject());
        TFreeXlBook freexl(folder / "split.xls");
        ASSERT_EQ(freexl.openResult(), FREEXL_OK);
        freexl.select(0);
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(cells.at(at(int(i), 0))["value"].toString().toStdString(), texts[i]) << i;
            EXPECT_EQ(freexl.text(unsigned(i), 0), texts[i]) << i;
        }
    }
}

TEST(XlsSharedStrings, TextsLongerThanExcelAllowsAreRejected) {
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("S");
    // One character more than the longest text allowed, 32767.
    EXPECT_THROW(sheet.writeLabel(0, 0, std::string(32768, 'x')), EXlsError);
    // Counted in UTF-16 units: 16384 characters outside the BMP are 32768 units.
    EXPECT_THROW(sheet.writeLabel(0, 0, repeat("\xF0\x9F\x8C\xA1", 16384)), EXlsError);
    // The length is checked when the label is written, so a refused text leaves no cell behind.
    EXPECT_EQ(sheet.cellCount(), 0u);
}

// ---------------------------------------------------------------- compound file

TEST(XlsCompoundFile, StreamsOfAnySizeReadBackThroughAnIndependentReader) {
    // 109 FAT sectors in the header cover 13952 sectors; the stream may use 13842 of them
    // (109 go to the FAT, 1 to the directory). Past that a DIFAT sector is needed, and a
    // second one past 109 + 127 FAT sectors.
    struct TCase {
        uint64_t size;
        uint32_t difatSectors;
    };
    // The sizes lie on both sides of each limit. With 236 FAT sectors, 30208 sectors are covered;
    // without those 236, one directory and one DIFAT sector, 29970 remain for the stream, and one
    // byte more calls for the second DIFAT sector.
    const std::vector<TCase> cases = {
        {0, 0},         {1, 0},         {4095, 0},      {4096, 0},          {4097, 0},
        {13842 * 512, 0}, {13842 * 512 + 1, 1}, {29970 * 512, 1}, {29970 * 512 + 1, 2},
    };
    TTempFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.size);
        std::string stream(c.size, '\0');
        // The pattern repeats after 251 bytes and not after 512, so neighbouring sectors differ
        // and a chain in the wrong order changes the hash.
        for (size_t i = 0; i < stream.size(); ++i)
            stream[i] = char((i * 7 + i / 4096) % 251);
        WriteCompoundFile(folder / "raw.cfb", stream);

        const TCompoundFileLayout layout = PlanCompoundFile(c.size);
        EXPECT_EQ(layout.difatSectors, c.difatSectors);
        const std::string file = readFile(folder / "raw.cfb");
        EXPECT_EQ(file.size(), layout.fileSize());
        // The header keeps the number of DIFAT sectors at byte 72 and the number of FAT sectors at
        // byte 44. They are read from the file itself, so the plan and the written header are
        // checked against each other.
        EXPECT_EQ(le32(file, 72), c.difatSectors);
        EXPECT_EQ(le32(file, 44), layout.fatSectors);

        std::string padded = stream;
        // A compound file keeps streams below 4096 bytes in a separate mini stream. The writer
        // fills short ones up with zeros instead, so for sizes 0, 1 and 4095 the reader must
        // report 4096 bytes.
        padded.resize(std::max<size_t>(stream.size(), 4096), '\0');
        std::ofstream(folder / "expected.bin", std::ios::binary) << padded;
        // sha256sum prints the hash as 64 hexadecimal digits and then the file name, which is cut
        // off here.
        const std::string expectedHash =
            runCommand("sha256sum '" + (folder / "expected.bin").string() + "'").substr(0, 64);
        const QJsonObject read = readWithXlrd(folder / "raw.cfb", "--stream");
        EXPECT_EQ(read["size"].toInteger(), qint64(padded.size()));
        EXPECT_EQ(read["sha256"].toString().toStdString(), expectedHash);
    }
}

TEST(XlsCompoundFile, AStreamOfTheWrongAnnouncedSizeIsAnError) {
    std::ostringstream out;
    // The producer writes 5 bytes where 5000 were announced. Sector counts and chains are worked
    // out from the announced size, so a different length would leave a file whose tables do not
    // fit its content.
    EXPECT_THROW(WriteCompoundFile(out, 5000, [](std::ostream& o) { o << "short"; }), EXlsError);
    EXPECT_THROW(PlanCompoundFile(CFB_MAX_STREAM_SIZE + 1), EXlsError);
}

// ---------------------------------------------------------------- a full year sheet

TEST(XlsLargeSheet, FullSheetNeedsDifatAndReadsBackCompletelyInBothReaders) {
    constexpr int ROWS = XLS_MAX_ROWS;
    constexpr int COLS = 25;
    // Column 0 steps by 1/64 day and the others by 1/4. Both are exact in binary, so the values
    // can be compared with == and give whole numbers when multiplied by 1024 for the checksum.
    const auto valueAt = [](int row, int col) {
        return col == 0 ? 40000.0 + row / 64.0 : double(row * COLS + col) / 4;
    };
    // A factor from 1 to 97 that depends on the position, so two cells that changed places would
    // alter the sum although the values are the same.
    const auto weight = [](int row, int col) { return int64_t((row * 256 + col) % 97 + 1); };
    TTempFolder folder;
    int64_t checksum = 0;
    {
        // The workbook lives in an inner block, so its 1,638,400 cells are released before the two
        // readers load the file.
        TXlsWorkbook book;
        TXlsSheet& sheet = book.addSheet("Year");
        for (int row = 0; row < ROWS; ++row) {
            sheet.writeDateTime(row, 0, valueAt(row, 0));
            for (int col = 1; col < COLS; ++col)
                sheet.writeNumber(row, col, valueAt(row, col),
                                  {.number = TXlsNumberFormat::TwoDecimals});
            for (int col = 0; col < COLS; ++col)
                checksum += std::llround(valueAt(row, col) * 1024) * weight(row, col);
        }
        // Rows count from 0, so ROWS is the first index past the sheet. The row count read back
        // below shows that the refused cell was not stored.
        EXPECT_THROW(sheet.writeNumber(ROWS, 0, 1), EXlsError);
        book.save(folder / "year.xls");
    }
    // The first 512 bytes are the file's header; byte 72 holds the number of DIFAT sectors, as in
    // the compound file test.
    const std::string header = readFile(folder / "year.xls").substr(0, 512);
    EXPECT_GT(le32(header, 72), 0u) << "expected DIFAT sectors";

    // The --summary mode returns counts per cell type and the checksum in place of the list of
    // cells, which would be very large for this sheet.
    const QJsonObject read = xlrdSheets(folder / "year.xls", "--summary")[0].toObject();
    EXPECT_EQ(read["nrows"].toInt(), ROWS);
    EXPECT_EQ(read["ncols"].toInt(), COLS);
    EXPECT_EQ(read["counts"].toObject()["date"].toInt(), ROWS);
    EXPECT_EQ(read["counts"].toObject()["number"].toInt(), ROWS * (COLS - 1));
    EXPECT_EQ(read["checksum"].toInteger(), checksum);

    TFreeXlBook freexl(folder / "year.xls");
    ASSERT_EQ(freexl.openResult(), FREEXL_OK);
    EXPECT_EQ(freexl.select(0), std::make_pair(unsigned(ROWS), (unsigned short)COLS));
    // Differences are counted and checked once, so a broken file gives one failure with a number
    // and not up to 1.5 million messages. For the same reason the library is called directly and
    // not through cell().
    int mismatches = 0;
    for (int row = 0; row < ROWS; ++row)
        for (int col = 1; col < COLS; ++col) {
            FreeXL_CellValue value{};
            freexl_get_cell_value(freexl.handle(), unsigned(row), (unsigned short)col, &value);
            if (value.type != FREEXL_CELL_DOUBLE || value.value.double_value != valueAt(row, col))
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    using namespace std::chrono;
    // The last row's serial is 40000 + 65535 / 64, about 41023.98. Its whole part counted from
    // 1899-12-30 gives 2012-04-24.
    const year_month_day last{sys_days(1899y / December / 30) +
                              days(int(std::floor(valueAt(ROWS - 1, 0))))};
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02u", int(last.year()),
                  unsigned(last.month()), unsigned(last.day()));
    // The first ten characters are the date; the time of day that follows is left out of the
    // comparison.
    EXPECT_EQ(freexl.text(ROWS - 1, 0).substr(0, 10), expected);
}

// ---------------------------------------------------------------- saving

class XlsSave : public testing::Test {
protected:
    // Each test starts with an earlier export in place and a workbook ready to replace it, so a
    // failed save can be told from a good one by the file's content.
    void SetUp() override {
        FTarget = FFolder / "registrations.xls";
        std::ofstream(FTarget) << FOriginal;
        FBook.addSheet("S").writeLabel(0, 0, "new content");
    }

    bool originalUntouched() const { return readFile(FTarget) == FOriginal; }

    // Declared first and so destroyed last: the folder is still there until the workbook and the
    // other members are gone.
    TTempFolder FFolder;
    fs::path FTarget;
    const std::string FOriginal = "the previous export, which must survive";
    TXlsWorkbook FBook;
};

TEST_F(XlsSave, SuccessReplacesTheFileKeepingItsPermissions) {
    // Read and write for the owner and read for the group, which differs from what a new file gets
    // under a common umask, so rights that were not carried over would show.
    fs::permissions(FTarget, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FBook.save(FTarget);
    // The target is the only name left in the folder: the temporary file was renamed or removed.
    EXPECT_EQ(FFolder.entries(), std::vector<std::string>{"registrations.xls"});
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto cells = cellsByPosition(xlrdSheets(FTarget)[0].toObject());
    EXPECT_EQ(cells.at(at(0, 0))["value"].toString(), "new content");
}

TEST_F(XlsSave, AWriteFailingHalfwayLeavesTheOldFileAndNoLeftovers) {
    // A file size limit makes the disk "full" after 16 KB, whoever runs the test.
    TXlsSheet& sheet = FBook.sheet(0);
    // 5000 RK records of 14 bytes, their headers included, make about 70,000 bytes, far more than
    // the 16 KB allowed below.
    for (int row = 0; row < 5000; ++row)
        sheet.writeNumber(row, 1, row);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit sends SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error instead, and the writer can deal with it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered. A process without special rights could not raise the hard
    // limit again, and the later tests would stay limited.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // EXPECT and not ASSERT: the test has to go on after a failure here, so that the limit and the
    // signal handler are put back for the tests that follow.
    EXPECT_THROW(FBook.save(FTarget), EXlsError);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(originalUntouched());
    EXPECT_EQ(FFolder.entries(), std::vector<std::string>{"registrations.xls"});
}

TEST_F(XlsSave, AnUnwritableFolderLeavesTheOldFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the file size limit test covers "
                        "the failure path";
    // Without write permission no new file can be created in the folder, while reading and
    // searching still work, so the old file can be checked.
    fs::permissions(FFolder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(FBook.save(FTarget), EXlsError);
    // The rights are returned before the checks; should the test stop earlier, TTempFolder's
    // destructor adds them again.
    fs::permissions(FFolder.path(), fs::perms::owner_all);
    EXPECT_TRUE(originalUntouched());
    EXPECT_EQ(FFolder.entries(), std::vector<std::string>{"registrations.xls"});
}

TEST_F(XlsSave, AMissingFolderIsAClearError) {
    try {
        FBook.save(FFolder / "no such folder" / "x.xls");
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const EXlsError& e) {
        // The message has to contain the folder's name, so that a user can see which path was
        // wrong.
        EXPECT_NE(std::string(e.what()).find("no such folder"), std::string::npos) << e.what();
    }
}

TEST_F(XlsSave, AnErrorWhileProducingTheContentLeavesTheOldFile) {
    EXPECT_THROW(WriteFileAtomically(FTarget,
                                     [](std::ostream& out) {
                                         // The producer has already written something when it
                                         // throws, so there is a partial file to clean up. Its own
                                         // exception must reach the caller, and the target must
                                         // not have been replaced.
                                         out << "partial";
                                         throw std::runtime_error("producer failed");
                                     }),
                 std::runtime_error);
    EXPECT_TRUE(originalUntouched());
    EXPECT_EQ(FFolder.entries(), std::vector<std::string>{"registrations.xls"});
}

// ---------------------------------------------------------------- LibreOffice

TEST(XlsLibreOffice, ConvertsToTheSameCsv) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice is not installed";
    using namespace std::chrono;
    // The folder also takes LibreOffice's profile, so the conversion neither uses nor changes the
    // settings of the user who runs the test.
    TTempFolder folder;
    TXlsWorkbook book;
    TXlsSheet& sheet = book.addSheet("Export");
    sheet.writeLabel(0, 0, "Time", {.bold = true});
    sheet.writeMergedLabel(0, 1, 0, 3, "Smart sensor 1");
    sheet.writeDateTime(1, 0, serialOf(2024y / March / 15, 10h + 1min));
    sheet.writeNumber(1, 1, 12.3456, {.number = TXlsNumberFormat::TwoDecimals});
    sheet.writeNumber(1, 2, -2.5, {.number = TXlsNumberFormat::TwoDecimals});
    sheet.writeDate(1, 3, serialOf(2023y / January / 2));
    sheet.writeLabel(2, 0, "Température");
    book.save(folder / "export.xls");

    // The reader's own locale would decide its decimal separator: a neutral one.
    runCommand("cd '" + folder.path().string() +
               "' && LC_ALL=C.UTF-8 LANG=C.UTF-8 soffice --headless --norestore -env:UserInstallation=file://" +
               folder.path().string() + "/profile --convert-to csv:\"Text - txt - csv "
               "(StarCalc)\":44,34,76 export.xls >/dev/null 2>&1");
    // The CSV holds the cells as they are shown: 12.3456 with two decimals becomes 12.35. The
    // merged title fills the first of its three cells, so two empty fields follow it.
    std::string csv = readFile(folder / "export.csv");
    // Carriage returns are taken out, so the comparison does not depend on which line ending the
    // converter writes.
    csv.erase(std::remove(csv.begin(), csv.end(), '\r'), csv.end());
    EXPECT_EQ(csv, "Time,Smart sensor 1,,\n"
                   "2024-03-15 10:01:00,12.35,-2.50,2023-01-02\n"
                   "Température,,,\n");
}

} // namespace

/*
 * Builds small registrations in memory, decodes them with TParser, exports them through ExportData
 * into a temporary folder and compares what was written with known results. CSV output is compared
 * with stored files byte by byte, while workbooks are read back by Python scripts or LibreOffice
 * and checked cell by cell. The value, date, field, sheet name and sheet split rules are also
 * tested directly, without writing a file. The failure tests check what remains in the folder
 * after an export that throws. Tests that write .xls first ask XlsExportAvailable and skip
 * themselves where the build has no such writer.
 */
#include "CsvFormat.h"
#include "RegistrationExport.h"
#include "RegistrationFixtures.h"
#include "WorksheetName.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// Used by the workbook tests, which look for the first text in G2 and the second, still as text,
// in I2.
const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

// Smart sensor 1, analog sensor and pulse input for two steps; then a pulse-only
// registration started at midnight whose second row ends at the next midnight.
TRegistrations TwoRegistrations() {
    // The records run step by step, one per selected channel, so six records over three channels
    // make two steps. Rec takes minimum, maximum, average in hundredths: Rec(-250, 123456, 1234)
    // reads back as -2.5, 1234.56 and 12.34. Changing these numbers also means changing the stored
    // CSV file and the cell checks in the xlsx and xls tests.
    TRegistration a = Registration(smSmart0 | smAnalog | smPulse, Clock(2026, 12, 16, 10, 0, 0), 60,
                                   {Rec(-250, 123456, 1234), Rec(100, 300, 200), Pulse(42),
                                    Rec(0, 1, -1), Rec(99999, 123456789, 100000),
                                    Pulse((uint64_t{1} << 63) + 1)});
    SetText(a.Header.SensorInfo.Smart0.SensorModel, "SMP10");
    a.Header.SensorInfo.Smart0.SensorSerial = 123456;
    a.Header.SensorInfo.Smart0.SensorCalDate = Date(2025, 6, 30);
    SetText(a.Header.SensorInfo.Analog.SensorModel, "CMP3");
    a.Header.SensorInfo.Analog.Sensitivity = 15000;
    a.Header.SensorInfo.Analog.SensorCalDate = Date(2020, 1, 1); // not exported
    SetText(a.Header.SensorInfo.Pulse.PulseDescription, "kWh meter");
    SetText(a.Header.UnitInfo[stSmart0].NormalUnit, "W/m2");
    SetText(a.Header.UnitInfo[stAnalog].NormalUnit, "W/m2");
    SetText(a.Header.UnitInfo[stPulse].NormalUnit, "kWh");

    // Steps of 43200 s are half a day, so the rows end at 12:00 on the 17th and at 00:00 on the
    // 18th. The start and the last row thus meet the rule that midnight is written as a bare date.
    TRegistration b =
        Registration(smPulse, Clock(2026, 12, 17, 0, 0, 0), 43200, {Pulse(0), Pulse(5)});
    SetText(b.Header.UnitInfo[stPulse].NormalUnit, "pulses");
    return {a, b};
}

// No samples; a model filling all 24 bytes, an invalid calibration date, a unit
// starting with a zero byte, and Windows-1252 characters.
TRegistrations NoSamplesTextEdges() {
    TRegistration r = Registration(smSmart4 | smTemperature, Clock(2027, 1, 2, 3, 4, 5), 1);
    // An array full to the last byte has no terminating zero, so reading it must stop at the
    // array's size.
    r.Header.SensorInfo.Smart4.SensorModel = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                             'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                             'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X'};
    r.Header.SensorInfo.Smart4.SensorSerial = 4294967295u;
    // 2018 was not a leap year, so this day does not exist; 29 February 2024, used for the
    // temperature sensor below, does.
    r.Header.SensorInfo.Smart4.SensorCalDate = Date(2018, 2, 29);
    // The zero in front ends the text at once, although more letters follow it in the array.
    r.Header.UnitInfo[stSmart4].NormalUnit = {0, 'W', 'm'};
    SetText(r.Header.SensorInfo.Temperature.SensorModel, "PT100 \xb0");
    r.Header.SensorInfo.Temperature.SensorSerial = 7;
    r.Header.SensorInfo.Temperature.SensorCalDate = Date(2024, 2, 29);
    // The literal is split because a hex escape takes as many hex digits as follow: "\xb0C" would
    // be read as one escape, with C as its last digit.
    SetText(r.Header.UnitInfo[stTemperature].NormalUnit, "\xb0"
                                                         "C");
    return {r};
}

TRegistrations NeedsQuoting() {
    // The comma in the model and the double quote in the unit both force CSV quoting. The tests
    // pair this with an identity that holds the same two characters, so header values are covered
    // as well.
    TRegistration r =
        Registration(smSmart0, Clock(2026, 1, 1, 0, 0, 1), 60, {Rec(1, 2, 3)});
    SetText(r.Header.SensorInfo.Smart0.SensorModel, "Pyr,ano");
    r.Header.SensorInfo.Smart0.SensorSerial = 1;
    r.Header.SensorInfo.Smart0.SensorCalDate = Date(2026, 1, 1);
    SetText(r.Header.UnitInfo[stSmart0].NormalUnit, "W\"m");
    return {r};
}

// The step between raw fixtures and ExportData, which takes the decoded parser and not the raw
// registrations.
TParser Decoded(const TRegistrations& raw) {
    TParser parser;
    parser.DecodeBytes(raw);
    return parser;
}

// A failed open is recorded without ending the test, since gtest's fatal checks cannot be used in
// a function that returns a value. The result is then empty, so a comparison with real content
// fails too.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return f.readAll();
}

// Hidden entries are included so that a leftover temporary file with a leading dot is seen too.
// Sorting by name makes the list comparable as a whole.
QStringList FolderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                QDir::Name);
}

// Runs a Python reader on the file and parses its standard output as a JSON array with one object
// per worksheet. Output that is not such an array gives an empty one, so callers assert the number
// of sheets before they index into it.
QJsonArray ReadBack(const char* script, const QString& file, int maxRows = 1000) {
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/") + script, file,
                                 QString::number(maxRows)});
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << script << " failed: " << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// ---------------------------------------------------------------------------
// Format choice and value spelling.

TEST(Export, FormatFollowsTheExtension) {
    // Letter case does not matter, and only what follows the last dot of the file name counts:
    // "a.xls.csv" is CSV, and the dot in the folder "dir.xls" is ignored. Whatever is neither xls
    // nor xlsx falls back to CSV.
    const std::pair<const char*, TExportFormat> cases[] = {
        {"a.xls", TExportFormat::Xls},       {"a.Xls", TExportFormat::Xls},
        {"a.XLSX", TExportFormat::Xlsx},     {"a.xlsx", TExportFormat::Xlsx},
        {"a.csv", TExportFormat::Csv},       {"a.txt", TExportFormat::Csv},
        {"a.xlsm", TExportFormat::Csv},      {"noextension", TExportFormat::Csv},
        {"dir.xls/file", TExportFormat::Csv}, {"a.xls.csv", TExportFormat::Csv},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(ExportFormatFor(name), format) << name;
}

TEST(CsvFormat, MeasuredValues) {
    // A value keeps eight significant digits and at most two real decimals, then is padded to two:
    // 1234567.891 becomes 1234567.9 and is written 1234567.90. The size is judged after rounding,
    // so 99999999.4 stays plain while 99999999.6 rounds up to 10^8 and takes the exponent form. A
    // negative value that rounds to zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {12.3456, "12.35"},         {-2.5, "-2.50"},
        {1234567.891, "1234567.90"}, {0.0, "0.00"},
        {12345678.0, "12345678.00"}, {21474836.47, "21474836.00"},
        {-21474836.48, "-21474836.00"}, {99999999.4, "99999999.00"},
        {99999999.6, "1.0000000E+08"}, {123456789.0, "1.2345679E+08"},
        {9.223372036854775808e18, "9.2233720E+18"}, {0.004, "0.00"},
        {-0.004, "0.00"},           {999999.996, "1000000.00"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CsvMeasuredValue(value), text) << value;
}

// The rounding rule spelled with printf, independently of the export's own code.
std::string ReferenceMeasuredValue(double v) {
    // Also true for negative zero, which therefore gets no sign.
    if (v == 0)
        return "0.00";
    char buf[400];
    // The exponent is read from the text already rounded to eight digits, not from v itself. For
    // 999999.996 that text is 1.0000000e+06, so the exponent is 6 although v is below a million.
    std::snprintf(buf, sizeof buf, "%.7e", v);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    if (exponent >= 8) {
        std::snprintf(buf, sizeof buf, "%.7E", v);
        return buf;
    }
    // Exponent 7 leaves no decimals, 6 leaves one and anything smaller two. For 999999.996 this
    // gives "1000000.0", and the padding below makes it "1000000.00".
    const int decimals = std::min(2, 7 - exponent);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    s += decimals == 2 ? "" : decimals == 1 ? "0" : ".00";
    // Small negative values such as -0.004 come out of printf as "-0.00", which the rule writes
    // without the sign.
    return s == "-0.00" ? "0.00" : s;
}

TEST(CsvFormat, MeasuredValuesFollowTheRoundingRuleEverywhere) {
    // All inputs are collected first and then run through both implementations in one loop, so a
    // new range only needs another push_back. They must be finite, because CsvMeasuredValue throws
    // on the others.
    std::vector<double> values;
    // Recorded hundredths near zero, across the whole 32-bit range and near the
    // 10^6 and 10^8 boundaries; pulse counts; ties and near-ties; random doubles.
    for (int64_t i = -100000; i <= 100000; ++i)
        values.push_back(double(i) / 100.0);
    // The counter is 64 bits wide, so the last addition can go past INT32_MAX without overflowing
    // and the loop ends.
    for (int64_t i = INT32_MIN; i <= INT32_MAX; i += 30011)
        values.push_back(double(i) / 100.0);
    // The bases are in hundredths: 100000000 stands for 10^6, where the second real decimal is
    // lost, and 10000000000 for 10^8, where the exponent form starts. Each is covered 30.00 to
    // either side, with both signs.
    for (int64_t base : {int64_t(100000000), int64_t(10000000000)})
        for (int64_t i = base - 3000; i <= base + 3000; ++i) {
            values.push_back(double(i) / 100.0);
            values.push_back(-double(i) / 100.0);
        }
    for (uint64_t n = 0; n < 2000000; n += 37)
        values.push_back(double(n));
    for (double t : {0.005, 0.015, 0.125, 0.375, 2.675, 1.005, 999999.995, 999999.994999,
                     1234567.85, 1234567.95, 9999999.5, 99999999.5, 1e-300, 5e-324})
        for (double s : {1.0, -1.0}) {
            // Each tie is tried with its two neighbouring doubles, one nearer to zero and one
            // farther away, so a rounding error in the last bit shows up.
            values.push_back(s * t);
            values.push_back(std::nextafter(s * t, 0.0));
            values.push_back(std::nextafter(s * t, s * 1e300));
        }
    // The fixed seed gives the same values on each run, so a reported mismatch can be repeated.
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 30000; ++i) {
        // Gives -1000000.00 to 999999.99 in hundredths. The next line moves the quotient by one
        // double up or down, just off the recorded value.
        const int64_t hundredths = int64_t(random() % 200000000) - 100000000;
        values.push_back(std::nextafter(double(hundredths) / 100.0, (random() & 1) ? 1e9 : -1e9));
        double bits;
        const uint64_t raw = random();
        // Random bits read as a double reach extreme magnitudes that the other ranges do not.
        // Infinities and NaNs among them are left out, since the function rejects those.
        std::memcpy(&bits, &raw, sizeof bits);
        if (std::isfinite(bits))
            values.push_back(bits);
        // A 53-bit integer fits a double exactly; dividing it by 2^0 to 2^69 spreads the values
        // from just under 2^53 down to tiny fractions.
        values.push_back(std::ldexp(double(random() >> 11), -int(random() % 70)));
    }
    int mismatches = 0;
    for (double v : values) {
        const std::string expected = ReferenceMeasuredValue(v);
        // The counter goes up on each mismatch, but only the first ten are printed, so a broken
        // rule does not flood the log. The value is shown in hex to give its exact bits.
        if (CsvMeasuredValue(v) != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << ": "
                          << CsvMeasuredValue(v) << " instead of " << expected;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_THROW(CsvMeasuredValue(std::nan("")), std::invalid_argument);
    EXPECT_THROW(CsvMeasuredValue(-INFINITY), std::invalid_argument);
}

TEST(CsvFormat, DateTimesLeaveOutMidnight) {
    // The time is dropped only at exactly 00:00:00; one second later it is written in full. Serial
    // value 0 is midnight on 1899-12-30, so it too gives a bare date. CsvDate ignores the time and
    // pads the year to four digits.
    EXPECT_EQ(CsvDateTime(EncodeDateTime(2026, 12, 16, 10, 1, 0, 0)), "2026-12-16 10:01:00");
    EXPECT_EQ(CsvDateTime(EncodeDateTime(2026, 12, 16, 0, 0, 0, 0)), "2026-12-16");
    EXPECT_EQ(CsvDateTime(EncodeDateTime(2026, 12, 16, 0, 0, 1, 0)), "2026-12-16 00:00:01");
    EXPECT_EQ(CsvDateTime(0), "1899-12-30");
    EXPECT_EQ(CsvDate(EncodeDateTime(5, 2, 3, 23, 59, 59, 0)), "0005-02-03");
}

TEST(CsvFormat, OnlyFieldsThatNeedItAreQuoted) {
    // A comma, a double quote, a line feed or a carriage return makes quoting necessary, and
    // quotes inside the field are doubled. Blanks do not, not even at the start.
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", "plain text"}, {"", ""},
        {"a,b", "\"a,b\""},           {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
        {" leading blank", " leading blank"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CsvField(in), out) << in;
}

TEST(WorksheetName, MadeValidShortAndUnique) {
    // A colon becomes a dot, both slashes become hyphens, and brackets, asterisk and question mark
    // become underscores. Apostrophes at the ends are removed, and an empty name is replaced by
    // "Sheet".
    EXPECT_EQ(MakeWorksheetName("2026-12-16 10:30:00", {}), "2026-12-16 10.30.00");
    EXPECT_EQ(MakeWorksheetName("16/12/2026 [x]*?\\", {}), "16-12-2026 _x___-");
    EXPECT_EQ(MakeWorksheetName("'quoted'", {}), "quoted");
    EXPECT_EQ(MakeWorksheetName("", {}), "Sheet");
    const QString long40 = QString(40, QLatin1Char('x'));
    EXPECT_EQ(MakeWorksheetName(long40, {}), QString(31, QLatin1Char('x')));
    // Names are compared without regard to case, so the upper-case name blocks this one. The text
    // is cut to 27 characters to make room for the four of " (2)" within the limit of 31.
    EXPECT_EQ(MakeWorksheetName(long40, {QString(31, QLatin1Char('X'))}),
              QString(27, QLatin1Char('x')) + " (2)");
    EXPECT_EQ(MakeWorksheetName("a", {"A", "a (2)"}), "a (3)");
    // The third argument is the number of the sheet within its registration and goes into the name
    // even when the plain name is free. If that numbered name is taken, it is treated as a whole
    // and gets a suffix of its own, as the next case shows.
    EXPECT_EQ(MakeWorksheetName("a", {"A"}, 2), "a (2)");
    EXPECT_EQ(MakeWorksheetName("a", {"a (2)"}, 2), "a (2) (2)");
}

TEST(WorkbookPlan, LongRegistrationContinuesOnNumberedSheets) {
    std::vector<TSampleData> records(20, Pulse(1));
    TRegistrations raw{Registration(smPulse, Clock(2026, 1, 1, 10, 30, 0), 60, records),
                       Registration(smPulse, Clock(2026, 1, 1, 10, 30, 0), 60)};
    const TParser parser = Decoded(raw);
    // First sheet: 6 header rows + 2 heading rows leave 4 of 12 rows for data;
    // continuations: 2 heading rows leave 10.
    const auto parts = PlanWorksheets(parser.MeasurementSeries(), 12);
    ASSERT_EQ(parts.size(), 4u);
    // Name, whether the sheet starts a registration, its first step and its number of steps. The
    // counts 4, 10 and 6 add up to the 20 records, and each sheet starts where the one before it
    // stopped. The registration without samples still gets a sheet of its own.
    const std::tuple<const char*, bool, size_t, size_t> expected[] = {
        {"2026-01-01 10.30.00", true, 0, 4},
        {"2026-01-01 10.30.00 (2)", false, 4, 10},
        {"2026-01-01 10.30.00 (3)", false, 14, 6},
        {"2026-01-01 10.30.00 (4)", true, 0, 0}, // a second registration, same start
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& [name, first, from, count] = expected[i];
        EXPECT_EQ(parts[i].Name, name);
        EXPECT_EQ(parts[i].First, first);
        EXPECT_EQ(parts[i].FirstStep, from);
        EXPECT_EQ(parts[i].StepCount, count);
    }
}

// ---------------------------------------------------------------------------
// CSV against hand-written expected files.

struct GoldenCase {
    // Names both the expected file and the test, so it must be a valid file name and hold only
    // letters, digits and underscores.
    const char* name;
    // A function and not the data itself, so the registrations are built when the test runs and
    // not when the cases are registered.
    std::function<TRegistrations()> raw;
    TExportIdentity identity;
};

class CsvGolden : public testing::TestWithParam<GoldenCase> {};

// The same bytes means that line endings, text encoding and a possible final line break count as
// well. An intended change to the CSV layout needs the expected files changed with it.
TEST_P(CsvGolden, MatchesTheExpectedFileByteForByte) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.csv");
    ExportData(Decoded(GetParam().raw()), out, GetParam().identity);
    const QByteArray expected =
        ReadAll(QStringLiteral(PYRALO_TEST_DATA "/export/") + GetParam().name + ".csv");
    const QByteArray actual = ReadAll(out);
    EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvGolden,
    testing::Values(GoldenCase{"two_registrations", TwoRegistrations, Identity},
                    GoldenCase{"no_samples_text_edges", NoSamplesTextEdges, {"PY-1", ""}},
                    GoldenCase{"quoting", NeedsQuoting, {"PY,7", "say \"hi\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the data and identity of the "quoting" case above, so the result must equal that expected
// file whatever the name ends in.
TEST(CsvExport, NameWithoutExtensionAndOtherExtensionsGiveCsv) {
    QTemporaryDir dir;
    const TParser parser = Decoded(NeedsQuoting());
    for (const char* name : {"plain", "out.txt", "out.xlsm"}) {
        ExportData(parser, dir.filePath(name), {"PY,7", "say \"hi\""});
        EXPECT_EQ(ReadAll(dir.filePath(name)),
                  ReadAll(QStringLiteral(PYRALO_TEST_DATA "/export/quoting.csv")))
            << name;
    }
}

// Instrument texts that a spreadsheet would run as formulas open as text; the
// measured values, negative ones included, stay numbers.
TEST(CsvExport, InstrumentTextsThatLookLikeFormulasAreQuotedAsText) {
    // Four channels and one step, hence one record for each channel. The first record has negative
    // values, to show that a leading minus sign alone does not turn a number into text.
    TRegistration r = Registration(smSmart0 | smSmart1 | smAnalog | smTemperature, Clock(2026, 1, 1, 0, 0, 0), 60,
                                   {Rec(-250, 100, -5), Rec(1, 2, 3), Rec(4, 5, 6), Rec(7, 8, 9)});
    SetText(r.Header.SensorInfo.Smart0.SensorModel, "=HYPERLINK(\"x\")");
    SetText(r.Header.UnitInfo[stSmart0].NormalUnit, "+1+1");
    SetText(r.Header.SensorInfo.Smart1.SensorModel, "@SUM(A1)");
    SetText(r.Header.UnitInfo[stSmart1].NormalUnit, "-2+3");
    // A tab or carriage return in front counts as a formula start as well, like the =, +, - and @
    // used in the other texts.
    SetText(r.Header.SensorInfo.Analog.SensorModel, "\tTAB");
    SetText(r.Header.UnitInfo[stAnalog].NormalUnit, "\rCR");
    SetText(r.Header.SensorInfo.Temperature.SensorModel, "PT100 = fine");
    QTemporaryDir dir;
    const QString out = dir.filePath("formulas.csv");
    ExportData(Decoded({r}), out, {"=1+1", "2026-03-01"});
    const QByteArray csv = ReadAll(out);
    // The apostrophe is added before CSV quoting: the carriage return text becomes '\rCR and is
    // then enclosed in quotes, and the quotes inside HYPERLINK are doubled. In "PT100 = fine" the
    // equals sign is not the first character, so that text stays as it is.
    for (const char* expected : {"'=HYPERLINK(\"\"x\"\")", "'+1+1", "'@SUM(A1)", "'-2+3", "'\tTAB", "\"'\rCR\"",
                                 " '=1+1", "PT100 = fine", "-2.50,"})
        EXPECT_TRUE(csv.contains(expected)) << expected << "\n" << csv.toStdString();
    EXPECT_FALSE(csv.contains("'PT100")) << "a text not starting with a formula character was changed";
    EXPECT_FALSE(csv.contains("'-2.50")) << "a number was quoted";
}

// ---------------------------------------------------------------------------
// Workbooks read back by independent readers.

// Our own zip and XML reading, and openpyxl's.
class XlsxExport : public testing::TestWithParam<const char*> {};

// Runs once for each reader script; both must report the sheets in the same JSON form, so the
// checks below are shared.
TEST_P(XlsxExport, IsAnOfficeOpenXmlWorkbookWithTheLayout) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.xlsx");
    ExportData(Decoded(TwoRegistrations()), out, Identity);
    // Zip files start with these two letters.
    EXPECT_TRUE(ReadAll(out).startsWith("PK")) << "not a zip package";

    const QJsonArray sheets = ReadBack(GetParam(), out);
    ASSERT_EQ(sheets.size(), 2);
    const QJsonObject first = sheets[0].toObject();
    EXPECT_EQ(first["name"].toString(), "2026-12-16 10.00.00");
    EXPECT_EQ(sheets[1].toObject()["name"].toString(), "2026-12-17 00.00.00");

    const QJsonObject cells = first["cells"].toObject();
    // Each cell arrives as a pair of value and number format. The text helper gives an empty
    // string for a numeric cell, so a text check also proves that the cell was stored as text.
    auto cell = [&](const char* ref) { return cells[ref].toArray(); };
    auto text = [&](const char* ref) { return cell(ref)[0].toString(); };
    auto number = [&](const char* ref) { return cell(ref)[0].toDouble(); };
    auto format = [&](const char* ref) { return cell(ref)[1].toString(); };

    EXPECT_EQ(text("A1"), "Registration start date and time");
    EXPECT_EQ(text("I1"), "PYRALO calibration date");
    // Dates are stored as a number of days, so the tolerance of 1e-9 is less than a tenth of a
    // millisecond.
    EXPECT_NEAR(number("A2"), EncodeDateTime(2026, 12, 16, 10, 0, 0, 0), 1e-9);
    EXPECT_EQ(format("A2"), "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(number("C2"), 60);
    EXPECT_EQ(number("E2"), 3);
    EXPECT_EQ(text("G2"), "PY-0012345");
    EXPECT_EQ(text("I2"), "2026-03-01");
    EXPECT_EQ(text("D4"), "Sensor calibrated on");
    EXPECT_EQ(text("A5"), "SMP10");
    // The sensor's serial number is a text cell although it has only digits, and so is the
    // sensitivity in C6.
    EXPECT_EQ(text("B5"), "123456");
    EXPECT_NEAR(number("D5"), EncodeDateTime(2025, 6, 30, 0, 0, 0, 0), 1e-9);
    EXPECT_EQ(format("D5"), "yyyy-mm-dd");
    EXPECT_EQ(text("C6"), "15000");
    EXPECT_EQ(text("E7"), "kWh");
    EXPECT_FALSE(cells.contains("A8")) << "row 8 stays empty";
    EXPECT_EQ(text("B9"), "Smart sensor 1");
    EXPECT_EQ(text("E9"), "Analog sensor");
    EXPECT_EQ(text("H9"), "Pulse input");
    // The two sensors have three columns each under a merged title. The pulse input has a single
    // column, so there is nothing to merge.
    EXPECT_EQ(first["merged"].toArray(), (QJsonArray{"B9:D9", "E9:G9"}));
    EXPECT_EQ(text("A10"), "Time");
    EXPECT_EQ(text("B10"), "Minimum");
    EXPECT_EQ(text("C10"), "Average");
    EXPECT_EQ(text("D10"), "Maximum");
    EXPECT_EQ(text("H10"), "Pulses");
    // A row carries the time at which its step ends: 10:00:00 plus 60 s.
    EXPECT_NEAR(number("A11"), EncodeDateTime(2026, 12, 16, 10, 1, 0, 0), 1e-9);
    // The columns run minimum, average, maximum, while Rec takes the maximum before the average,
    // so 12.34 comes from its third argument.
    EXPECT_EQ(number("B11"), -2.5);
    EXPECT_EQ(number("C11"), 12.34);
    EXPECT_EQ(number("D11"), 1234.56);
    EXPECT_EQ(format("D11"), "0.00");
    // The recorded count is 2^63 + 1, which a double cannot hold; the nearest one is 2^63.
    EXPECT_EQ(number("H12"), 9.223372036854775808e18);
    EXPECT_EQ(number("G12"), 1234567.89) << "workbooks keep the full value";
    // Seven rows of header block, the empty row 8, two heading rows and two steps.
    EXPECT_EQ(first["rows"].toInt(), 12);
}

INSTANTIATE_TEST_SUITE_P(Readers, XlsxExport,
                         testing::Values("read_xlsx.py", "read_xlsx_openpyxl.py"),
                         [](const auto& info) {
                             return std::string(info.param).find("openpyxl") != std::string::npos
                                        ? std::string("openpyxl")
                                        : std::string("zipAndXml");
                         });

// Under a German process locale, as Qt sets it from the environment, printf
// writes decimal commas: the workbook must still hold the same parts.
TEST(XlsxExport, SameFileUnderAGermanProcessLocale) {
    // Copied into a string because the returned pointer refers to storage that a later setlocale
    // call may change.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/test.sh does that)";
    QTemporaryDir dir;
    ExportData(Decoded(TwoRegistrations()), dir.filePath("de.xlsx"), Identity);
    // The locale belongs to the whole process, so it is put back before the comparison file is
    // written and before other tests run.
    std::setlocale(LC_ALL, previous.c_str());
    ExportData(Decoded(TwoRegistrations()), dir.filePath("c.xlsx"), Identity);
    QProcess compare;
    compare.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/compare_xlsx.py"), dir.filePath("c.xlsx"),
                                       dir.filePath("de.xlsx")});
    ASSERT_TRUE(compare.waitForFinished(60000));
    EXPECT_EQ(compare.exitCode(), 0) << compare.readAllStandardOutput().toStdString();
}

TEST(XlsExport, LongRegistrationContinuesOnFurtherSheets) {
    if (!XlsExportAvailable())
        GTEST_SKIP() << "this build has no .xls writer";
    // Pulse only: the first sheet has 6 header rows and 2 heading rows, so 65,528
    // steps fit; the rest go to "... (2)" below its two heading rows.
    const size_t steps = 65528 + 10;
    // Each pulse count equals the index of its step, so a cell's value tells which step landed in
    // that row.
    std::vector<TSampleData> records;
    for (size_t i = 0; i < steps; ++i)
        records.push_back(Pulse(i));
    TRegistration r = Registration(smPulse, Clock(2026, 2, 3, 4, 5, 6), 1, records);
    SetText(r.Header.SensorInfo.Pulse.PulseDescription, "meter");
    QTemporaryDir dir;
    const QString out = dir.filePath("long.xls");
    ExportData(Decoded({r}), out, Identity);

    // Asks for at most 10 rows, yet the last row of each sheet must be in the answer, because it
    // is checked below.
    const QJsonArray sheets = ReadBack("read_xls_cells.py", out, 10);
    ASSERT_EQ(sheets.size(), 2);
    const QJsonObject first = sheets[0].toObject(), second = sheets[1].toObject();
    EXPECT_EQ(first["name"].toString(), "2026-02-03 04.05.06");
    EXPECT_EQ(second["name"].toString(), "2026-02-03 04.05.06 (2)");
    // 65536 is the row limit of an .xls sheet. The second sheet holds its two heading rows and the
    // ten steps left over.
    EXPECT_EQ(first["rows"].toInt(), 65536);
    EXPECT_EQ(second["rows"].toInt(), 12);

    const QJsonObject a = first["cells"].toObject(), b = second["cells"].toObject();
    // This reader's keys are row and column counted from zero, and its cells are bare values
    // without a format. Key "8:1" is thus cell B9.
    EXPECT_EQ(a["0:0"].toString(), "Registration start date and time");
    EXPECT_EQ(a["4:0"].toString(), "meter");
    EXPECT_EQ(a["6:1"].toString(), "Pulse input");
    EXPECT_EQ(a["7:1"].toString(), "Pulses");
    EXPECT_EQ(a["8:1"].toDouble(), 0);
    EXPECT_EQ(a["65535:1"].toDouble(), 65527);
    EXPECT_EQ(b["0:1"].toString(), "Pulse input");
    EXPECT_EQ(b["1:0"].toString(), "Time");
    // The first sheet ends with step 65527, so this one must go on with 65528; a lost or repeated
    // step would shift the value.
    EXPECT_EQ(b["2:1"].toDouble(), 65528);
    EXPECT_EQ(b["11:1"].toDouble(), double(steps - 1));
    // Step times go on counting from the registration's start and do not restart on the second
    // sheet: the last step ends 65538 s after it.
    EXPECT_NEAR(b["11:0"].toDouble(), EncodeDateTime(2026, 2, 3, 4, 5, 6, 0) + steps / 86400.0,
                1e-9);
}

TEST(XlsExport, HeaderBlockAndMergedTitles) {
    if (!XlsExportAvailable())
        GTEST_SKIP() << "this build has no .xls writer";
    QTemporaryDir dir;
    const QString out = dir.filePath("out.XLS");
    ExportData(Decoded(TwoRegistrations()), out, Identity);
    const QJsonArray sheets = ReadBack("read_xls_cells.py", out);
    ASSERT_EQ(sheets.size(), 2);
    const QJsonObject first = sheets[0].toObject();
    const QJsonObject c = first["cells"].toObject();
    EXPECT_EQ(first["name"].toString(), "2026-12-16 10.00.00");
    EXPECT_EQ(c["1:6"].toString(), "PY-0012345");
    EXPECT_EQ(c["4:1"].toString(), "123456");
    EXPECT_EQ(c["8:1"].toString(), "Smart sensor 1");
    // Each entry is first row, first column, last row, last column, counted from zero, so these
    // are B9:D9 and E9:G9 as in the .xlsx test.
    EXPECT_EQ(first["merged"].toArray(), (QJsonArray{"8:1:8:3", "8:4:8:6"}));
    EXPECT_EQ(c["10:1"].toDouble(), -2.5);
    EXPECT_EQ(c["11:7"].toDouble(), 9.223372036854775808e18);
}

TEST(XlsExport, LibreOfficeReadsTheSameCells) {
    if (!XlsExportAvailable())
        GTEST_SKIP() << "this build has no .xls writer";
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    QTemporaryDir dir;
    const QString out = dir.filePath("out.xls");
    ExportData(Decoded(TwoRegistrations()), out, Identity);
    // A private profile, so a running LibreOffice of the user's is not disturbed.
    QProcess p;
    // The reader in a fixed locale: its CSV spells numbers as the user's locale does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    // The converted file takes the base name of the input, so out.csv appears beside out.xls in
    // the temporary folder and goes away with it.
    p.start("soffice", {"--headless", "--norestore", "-env:UserInstallation=file://" + dir.filePath("profile"),
                        "--convert-to", "csv", "--outdir", dir.path(), out});
    ASSERT_TRUE(p.waitForFinished(120000)) << "LibreOffice did not finish";
    // The lines count from zero, so lines[10] is worksheet row 11, the first step. The size check
    // below keeps the indexing within the list.
    const QStringList lines = QString::fromUtf8(ReadAll(dir.filePath("out.csv"))).split('\n');
    // The first worksheet: its header block, the channel titles and the values.
    ASSERT_GT(lines.size(), 11) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[1].contains("PY-0012345")) << lines[1].toStdString();
    EXPECT_TRUE(lines[8].contains("Smart sensor 1")) << lines[8].toStdString();
    // The step time reads back as a date-time, the values as numbers.
    EXPECT_TRUE(lines[10].startsWith("2026-12-16 10:01:00,-2.5,12.34,1234.56,"))
        << lines.join("\n").toStdString();
}

// ---------------------------------------------------------------------------
// A failed export leaves no partial file and the earlier file untouched.

struct FailureCase {
    const char* name;
    // The extension also selects the format under test.
    const char* fileName;
    TRegistrations raw;
    TExportIdentity identity;
};

// Far-future step times cannot be written as dates; texts past 32,767
// characters do not fit a workbook cell.
TRegistrations BeyondTheCalendar() {
    // The first step ends 65535 s, or 18:12:15, after 23:00 on the last day of 9999, so already
    // its time falls in the year 10000.
    return {Registration(smPulse, Clock(9999, 12, 31, 23, 0, 0), 65535, {Pulse(1), Pulse(2)})};
}
// 40000 characters are over the cell limit. The CSV case does not use this identity, because that
// limit belongs to workbooks.
const TExportIdentity HugeSerial{QString(40000, QLatin1Char('x')), {}};

class FailedExport : public testing::TestWithParam<FailureCase> {};

// The target exists before the export starts, so the test can tell an untouched file from one that
// was emptied, replaced or removed.
TEST_P(FailedExport, KeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    const FailureCase& c = GetParam();
    const bool xls = ExportFormatFor(c.fileName) == TExportFormat::Xls;
    if (xls && !XlsExportAvailable())
        GTEST_SKIP() << "this build has no .xls writer";
    QTemporaryDir dir;
    const QString target = dir.filePath(c.fileName);
    {
        // The inner block closes the file, and so writes its content to disk, before the export
        // starts.
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
    }
    EXPECT_THROW(ExportData(Decoded(c.raw), target, c.identity), EExportError);
    EXPECT_EQ(ReadAll(target), "earlier export");
    // The target must be the only entry, hidden ones included; a temporary file left behind would
    // make the list longer.
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{c.fileName});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FailedExport,
    testing::Values(FailureCase{"Csv", "out.csv", BeyondTheCalendar(), Identity},
                    // The three formats agree: no date past 9999-12-31 in any of them.
                    FailureCase{"XlsxBeyondTheCalendar", "out.xlsx", BeyondTheCalendar(), Identity},
                    FailureCase{"XlsBeyondTheCalendar", "out.xls", BeyondTheCalendar(), Identity},
                    FailureCase{"Xlsx", "out.xlsx", TwoRegistrations(), HugeSerial},
                    FailureCase{"Xls", "out.xls", TwoRegistrations(), HugeSerial}),
    [](const auto& info) { return std::string(info.param.name); });

class ExportInTheWay : public testing::TestWithParam<const char*> {};

TEST_P(ExportInTheWay, FolderOfTheSameNameOrMissingFolderIsAClearError) {
    if (ExportFormatFor(GetParam()) == TExportFormat::Xls && !XlsExportAvailable())
        GTEST_SKIP() << "this build has no .xls writer";
    QTemporaryDir dir;
    const QString target = dir.filePath(GetParam());
    // A folder now has the target's name, so the export cannot put a file there.
    ASSERT_TRUE(QDir(dir.path()).mkdir(GetParam()));
    // Written with try and catch because the message is checked as well: it must hold the full
    // target path.
    try {
        ExportData(Decoded(TwoRegistrations()), target, Identity);
        FAIL() << "exported over a folder";
    } catch (const EExportError& e) {
        EXPECT_NE(std::string(e.what()).find(target.toStdString()), std::string::npos)
            << e.what();
    }
    // The folder must survive the failed export, with nothing left beside it.
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{GetParam()});

    // The parent folder does not exist, and the export must report that and not create it.
    EXPECT_THROW(ExportData(Decoded(TwoRegistrations()), dir.filePath("missing/") + GetParam(),
                            Identity),
                 EExportError);
}

// Without a name function gtest numbers these cases; the file names could not serve as test names
// because of their dots.
INSTANTIATE_TEST_SUITE_P(Formats, ExportInTheWay, testing::Values("a.csv", "a.xlsx", "a.xls"));

} // namespace

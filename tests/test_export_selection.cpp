// Exports of a part of the download: chosen registrations, a time range (rows
// whose time, the end of their step, lies inside it, both ends included), or
// both. Every file is read back by a reader of its own: plain text for CSV,
// xlrd for .xls, openpyxl for .xlsx.
#include "ExportSelection.h"
#include "RegistrationExport.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// The same identity goes into every export here, and no check below reads it back, so what the
// tests compare depends on the selection alone.
const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

// A: smart sensor 1, every minute from 10:00, rows 10:01 ... 10:05 (averages 1..5).
// B: pulse input every 30 s from 12:00, rows 12:00:30 ... 12:02:00 (counts 10..13).
// C: no samples at all, started at 13:00.
TParser ThreeRegistrations() {
    std::vector<TSampleData> a, b;
    // The third argument is in hundredths: i = 2 passes 200, which the CSV shows as 2.00. The
    // first stays 0, so every row of A begins with 0.00 and only its second value tells one row
    // from another.
    for (int i = 1; i <= 5; ++i)
        a.push_back(Rec(0, 1000, i * 100));
    for (int i = 10; i <= 13; ++i)
        b.push_back(Pulse(static_cast<uint64_t>(i)));
    TParser parser;
    // The order fixes the indexes that the selections use: A is 0, B is 1, C is 2. The times
    // matter too: several cases rely on nothing lying between A's last row at 10:05:00 and B's
    // first at 12:00:30.
    parser.DecodeBytes(TRegistrations{Registration(smSmart0, Clock(2026, 12, 16, 10, 0, 0), 60, a),
                                      Registration(smPulse, Clock(2026, 12, 16, 12, 0, 0), 30, b),
                                      Registration(smSmart0, Clock(2026, 12, 16, 13, 0, 0), 60)});
    return parser;
}

// Turns the text of a test case into the seconds a selection takes. A text that doesn't parse is
// reported with its wording and becomes 0, so the test goes on but is already marked as failed.
TWallSeconds At(const char* text) {
    const std::optional<TWallSeconds> s = ParseWallSeconds(QString::fromLatin1(text));
    EXPECT_TRUE(s.has_value()) << text;
    return s.value_or(0);
}

// The CSV read as text: per registration block, its start line's value and the
// first field of each data row (the lines after the "Time," heading).
struct TCsvBlock {
    QString Start;
    QStringList Rows;
};
// Walks the lines with one flag, inRows, that the "Time," heading switches on and an empty line or
// a new start line switches off. Sensor and heading lines in between are therefore passed over,
// and a registration without rows still gives a block, with an empty list.
std::vector<TCsvBlock> ReadCsv(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    std::vector<TCsvBlock> blocks;
    bool inRows = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Registration start date and time"))) {
            // Everything after the first comma is the value; trimming drops the space that follows
            // the comma.
            blocks.push_back({line.section(QLatin1Char(','), 1).trimmed(), {}});
            inRows = false;
        } else if (line.startsWith(QLatin1String("Time,"))) {
            inRows = true;
        } else if (line.isEmpty()) {
            // Without this, the lines of the next block's header would be taken for data rows.
            inRows = false;
        } else if (inRows && !blocks.empty()) {
            // Builds "time=first value", plus "/second value" if the line has more than one comma.
            // A row of A such as "2026-12-16 10:02:00,0.00,2.00,10.00" becomes "2026-12-16
            // 10:02:00=0.00/2.00"; a row of B has a single value and becomes "2026-12-16
            // 12:00:30=10.00".
            blocks.back().Rows << line.section(QLatin1Char(','), 0, 0) + QLatin1Char('=') +
                                      line.section(QLatin1Char(','), 1, 1).trimmed() +
                                      (line.count(QLatin1Char(',')) > 1
                                           ? QLatin1Char('/') + line.section(QLatin1Char(','), 2, 2)
                                           : QString());
        }
    }
    return blocks;
}

// Runs a reader script and parses what it prints as JSON. The whole document is returned because
// one script prints an array and the other an object. Output that isn't JSON gives a null
// document, whose array is empty, so callers must check the size before they index.
QJsonDocument ReadBack(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

struct TRangeCase {
    const char* Name;
    // Indexes count from 0. Empty means all only in this table: the test leaves the selection's
    // list unset for it, since a list that is set but empty is refused by the export.
    std::vector<size_t> Registrations; // empty: all
    const char* From;                  // nullptr: open
    const char* To;
    // Per exported registration: its start, then "time=first value" per row.
    std::vector<std::pair<QString, QStringList>> Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TRangeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TRangeCase& c, std::ostream* os) {
    *os << c.Name;
}

class RangeExport : public testing::TestWithParam<TRangeCase> {};

} // namespace

// The first time falls in the hour that Amsterdam skips in spring. It must still be read, as wall
// time is counted without any zone: 1970-01-02 00:00:01 is simply 86400 + 1.
TEST(WallSeconds, ReadsBothFormsAndRefusesTheRest) {
    // Expected seconds from Python's calendar.timegm.
    EXPECT_EQ(ParseWallSeconds("2024-03-31 02:30:00"), std::optional<TWallSeconds>(1711852200));
    EXPECT_EQ(ParseWallSeconds("2024-03-31T02:30:00"), std::optional<TWallSeconds>(1711852200));
    EXPECT_EQ(ParseWallSeconds("1970-01-02 00:00:01"), std::optional<TWallSeconds>(86401));
    EXPECT_EQ(ParseWallSeconds("2000-02-29T23:59:59"), std::optional<TWallSeconds>(951868799));
    // Among these are a day that doesn't exist, hour 24, missing seconds, a one-digit month, a
    // wrong separator and a trailing zone letter: the form has to match exactly, not just begin
    // well.
    for (const char* bad :
         {"2023-02-29 10:00:00", "2024-03-31 24:00:00", "2024-03-31 02:30", "2024-3-31 02:30:00",
          "2024-03-31_02:30:00", "2024-03-31 02:30:00Z", "", "now"})
        EXPECT_FALSE(ParseWallSeconds(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(WallSecondsText(1711852200), "2024-03-31 02:30:00");
    // Times before 1970 are negative and must borrow from the day before instead of being cut
    // towards zero.
    EXPECT_EQ(WallSecondsText(-1), "1969-12-31 23:59:59");
}

// Each side of the range is set only if the case names it, so a null stays an open end. The start
// line is compared as well: it keeps the registration's own start, 10:00:00, even when the first
// row exported is 10:04:00.
TEST_P(RangeExport, CsvHoldsExactlyTheRowsInside) {
    const TRangeCase& c = GetParam();
    const TParser parser = ThreeRegistrations();
    TExportSelection selection;
    if (!c.Registrations.empty())
        selection.Registrations = c.Registrations;
    if (c.From)
        selection.From = At(c.From);
    if (c.To)
        selection.To = At(c.To);
    QTemporaryDir dir;
    const QString out = dir.filePath("part.csv");
    ExportData(parser, out, Identity, selection);
    const std::vector<TCsvBlock> blocks = ReadCsv(out);
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(blocks.size(), c.Expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].Start, c.Expected[i].first) << i;
        EXPECT_EQ(blocks[i].Rows, c.Expected[i].second) << i;
    }
}

// Two rules show only in the expected lists. Chosen registrations come out in download order, so
// {2, 0} gives 10:00 before 13:00. C, having no rows, appears when it is chosen without a range,
// but not in FromOnly, although its start lies after 12:01:30. The names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeExport,
    testing::Values(TRangeCase{"BoundaryRowsIncluded",
                               {},
                               "2026-12-16 10:02:00",
                               "2026-12-16 10:04:00",
                               {{"2026-12-16 10:00:00",
                                 {"2026-12-16 10:02:00=0.00/2.00", "2026-12-16 10:03:00=0.00/3.00",
                                  "2026-12-16 10:04:00=0.00/4.00"}}}},
                    TRangeCase{"BetweenRowTimes",
                               {},
                               "2026-12-16 10:01:30",
                               "2026-12-16 10:04:59",
                               {{"2026-12-16 10:00:00",
                                 {"2026-12-16 10:02:00=0.00/2.00", "2026-12-16 10:03:00=0.00/3.00",
                                  "2026-12-16 10:04:00=0.00/4.00"}}}},
                    TRangeCase{
                        "CutsTwoRegistrations",
                        {},
                        "2026-12-16 10:04:00",
                        "2026-12-16T12:01:00",
                        {{"2026-12-16 10:00:00",
                          {"2026-12-16 10:04:00=0.00/4.00", "2026-12-16 10:05:00=0.00/5.00"}},
                         {"2026-12-16 12:00:00",
                          {"2026-12-16 12:00:30=10.00", "2026-12-16 12:01:00=11.00"}}}},
                    TRangeCase{"FromOnly",
                               {},
                               "2026-12-16 12:01:30",
                               nullptr,
                               {{"2026-12-16 12:00:00",
                                 {"2026-12-16 12:01:30=12.00", "2026-12-16 12:02:00=13.00"}}}},
                    TRangeCase{"ToOnlyTheFirstRow",
                               {},
                               nullptr,
                               "2026-12-16 10:01:00",
                               {{"2026-12-16 10:00:00", {"2026-12-16 10:01:00=0.00/1.00"}}}},
                    TRangeCase{"ARegistrationWithinTheRange",
                               {1},
                               "2026-12-16 10:00:00",
                               "2026-12-16 12:00:30",
                               {{"2026-12-16 12:00:00", {"2026-12-16 12:00:30=10.00"}}}},
                    TRangeCase{"ChosenRegistrationsWholeIncludingOneWithoutSamples",
                               {2, 0},
                               nullptr,
                               nullptr,
                               {{"2026-12-16 10:00:00",
                                 {"2026-12-16 10:01:00=0.00/1.00", "2026-12-16 10:02:00=0.00/2.00",
                                  "2026-12-16 10:03:00=0.00/3.00", "2026-12-16 10:04:00=0.00/4.00",
                                  "2026-12-16 10:05:00=0.00/5.00"}},
                                {"2026-12-16 13:00:00", {}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A plain TEST can share the name with the fixture because the parameterised suite runs as
// "Cases/RangeExport".
TEST(RangeExport, NothingToExportIsRefusedAndNoFileIsWritten) {
    const TParser parser = ThreeRegistrations();
    struct TCase {
        const char* Name;
        TExportSelection Selection;
        const char* Says;
    };
    // The limits sit one second off the nearest rows: 10:05:01 follows A's last row, 12:00:29
    // precedes B's first, and 10:00:59 precedes the first row of all. Index 3 is reported as
    // registration 4, since messages count from 1.
    const std::vector<TCase> cases = {
        {"gap between registrations",
         {std::nullopt, At("2026-12-16 10:05:01"), At("2026-12-16 12:00:29")},
         "No row lies between 2026-12-16 10:05:01 and 2026-12-16 12:00:29"},
        {"before everything",
         {std::nullopt, std::nullopt, At("2026-12-16 10:00:59")},
         "No row lies between"},
        {"a registration outside the range",
         {std::vector<size_t>{0}, At("2026-12-16 12:00:00"), std::nullopt},
         "No row lies between 2026-12-16 12:00:00 and the end"},
        {"registration past the end",
         {std::vector<size_t>{3}, std::nullopt, std::nullopt},
         "There is no registration 4: the download holds 3 (1 to 3)"},
        {"no registration chosen",
         {std::vector<size_t>{}, std::nullopt, std::nullopt},
         "No registration is selected"},
        {"range backwards",
         {std::nullopt, At("2026-12-16 10:04:00"), At("2026-12-16 10:02:00")},
         "before it starts"},
    };
    QTemporaryDir dir;
    // The .xls name is tried without asking whether that format is available, so the refusal of
    // the selection is expected with the same text either way.
    for (const TCase& c : cases)
        for (const char* name : {"none.csv", "none.xlsx", "none.xls"}) {
            const QString out = dir.filePath(QString::fromLatin1(name));
            try {
                ExportData(parser, out, Identity, c.Selection);
                ADD_FAILURE() << c.Name << " " << name << ": exported";
            } catch (const EExportError& e) {
                // Looks for a part of the message, so the wording around it may change. Any other
                // exception type isn't caught here and fails the test.
                EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos)
                    << c.Name << ": " << e.what();
            }
            EXPECT_FALSE(QFileInfo::exists(out)) << c.Name << " " << name;
        }
}

// The range takes the last two rows of A and the first two of B, so each sheet must start its data
// at the same place whether rows were cut before or after.
TEST(RangeExport, WorkbooksHoldTheSameRows) {
    const TParser parser = ThreeRegistrations();
    TExportSelection selection;
    selection.From = At("2026-12-16 10:04:00");
    selection.To = At("2026-12-16 12:01:00");
    QTemporaryDir dir;
    const QString xlsx = dir.filePath("part.xlsx");
    ExportData(parser, xlsx, Identity, selection);
    const QJsonArray books =
        ReadBack({QStringLiteral(PYRALO_TEST_TOOLS "/read_xlsx_openpyxl.py"), xlsx}).array();
    ASSERT_EQ(books.size(), 2) << "one sheet per registration with rows in the range";
    // Data rows follow the two heading rows: A10/A11 for a one-channel registration
    // (header 2 rows, empty, table heading, one channel, empty, titles, "Time").
    const QJsonObject a = books[0].toObject()["cells"].toObject(),
                      b = books[1].toObject()["cells"].toObject();
    // A cell's value; NaN for a cell that is not there.
    auto value = [](const QJsonObject& cells, const char* ref) {
        const QJsonArray cell = cells[QLatin1String(ref)].toArray();
        return cell.isEmpty() ? std::nan("") : cell.first().toDouble();
    };
    // Dates are days as a double, so 1e-9 allows less than a tenth of a millisecond.
    EXPECT_NEAR(value(a, "A9"), EncodeDateTime(2026, 12, 16, 10, 4, 0, 0), 1e-9);
    EXPECT_NEAR(value(a, "A10"), EncodeDateTime(2026, 12, 16, 10, 5, 0, 0), 1e-9);
    // Column B holds the first value of A's rows, always 0, so the check takes the second one in
    // column C. B's rows have one value, found in column B.
    EXPECT_EQ(value(a, "C10"), 5.0);
    EXPECT_FALSE(a.contains("A11")) << "nothing after the range";
    // Eight rows of headings and two of data.
    EXPECT_EQ(books[0].toObject()["rows"].toInt(), 10);
    EXPECT_NEAR(value(b, "A9"), EncodeDateTime(2026, 12, 16, 12, 0, 30, 0), 1e-9);
    EXPECT_NEAR(value(b, "A10"), EncodeDateTime(2026, 12, 16, 12, 1, 0, 0), 1e-9);
    EXPECT_EQ(value(b, "B10"), 11.0);
    EXPECT_EQ(books[1].toObject()["rows"].toInt(), 10);

    // Comes after the .xlsx checks so that those run even where .xls can't be written.
    if (!XlsExportAvailable())
        return;
    const QString xls = dir.filePath("part.xls");
    ExportData(parser, xls, Identity, selection);
    const QJsonArray sheets = ReadBack({QStringLiteral(PYRALO_TEST_TOOLS "/read_xls.py"), xls})
                                  .object()["sheets"]
                                  .toArray();
    ASSERT_EQ(sheets.size(), 2);
    std::vector<std::vector<int>> dates;
    for (const QJsonValue& sheet : sheets) {
        std::vector<int> times;
        for (const QJsonValue& cell : sheet.toObject()["cells"].toArray()) {
            const QJsonObject o = cell.toObject();
            // Column A from the data rows on (row 8 is the first, counted from 0).
            if (o["c"].toInt() == 0 && o["r"].toInt() >= 8 && o["type"].toString() == "date") {
                const QJsonArray t = o["date"].toArray();
                // Whole seconds of the day, which avoids comparing fractions: 10:04:00 is 36240
                // and 12:00:30 is 43230.
                times.push_back(t[3].toInt() * 3600 + t[4].toInt() * 60 + t[5].toInt());
            }
        }
        dates.push_back(times);
    }
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0], (std::vector<int>{10 * 3600 + 4 * 60, 10 * 3600 + 5 * 60}));
    EXPECT_EQ(dates[1], (std::vector<int>{12 * 3600 + 30, 12 * 3600 + 60}));
}

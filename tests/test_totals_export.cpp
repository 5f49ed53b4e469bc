// The totals in the exports: the CSV block byte for byte, the worksheets read back by
// xlrd and openpyxl, the registrations' part unchanged beside them, and every period
// of random registrations against a computation of its own in Python.
#include "ExportSelection.h"
#include "RegistrationExport.h"
#include "TotalsFixtures.h"
#include "TotalsLayout.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <random>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

const TExportIdentity Identity{QStringLiteral("PY-0012345"), QStringLiteral("2026-03-01")};

// Shared by the stand-alone export and the block appended to the registrations, so both are held
// to the same bytes. On 2 March 3,000 Wh/m2 came in six of 24 hours, hence 25.00; a missing total
// is an empty field beside a share of 0.00.
const QByteArray TwoDaysCsv =
    "Totals per day\r\n"
    "Period,Smart sensor 1 (Wh/m2),Smart sensor 1 (Wh/m2) share (%),Analog sensor (Wh/m2),"
    "Analog sensor (Wh/m2) share (%)\r\n"
    "2026-03-01,,0.00,24000.00,100.00\r\n"
    "2026-03-02,3000.00,25.00,,0.00\r\n"
    "\r\n"
    "Note,Temperature sensor has no integral unit or no time base in its header; it is left out of "
    "the "
    "totals.\r\n"
    "\r\n";

TParser Decoded(const TRegistrations& raw) {
    TParser parser;
    parser.DecodeBytes(raw);
    return parser;
}

// ADD_FAILURE records the error and carries on, because gtest's fatal ASSERT macros need a
// function that returns void. The caller then gets an empty array.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return f.readAll();
}

// Waits up to two minutes. A timeout or a non-zero exit status fails the test with the script's
// error output, but whatever was printed is still returned, so callers may end up parsing empty
// JSON.
QByteArray RunPython(const QString& script, const QStringList& args) {
    QProcess p;
    p.start("/usr/bin/python3", QStringList{QStringLiteral(PYRALO_TEST_TOOLS "/") + script} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        ADD_FAILURE() << script.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Days of the 1900 date system, counted by QDate.
double Serial(int y, int m, int d, int hour = 0) {
    // Day 0 is 30 December 1899 because the 1900 system counts a 29 February 1900 that did not
    // exist; the result is right from 1 March 1900 on. 1 March 2026 gives 46082, and 06:00 the
    // next day 46083.25.
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + hour / 24.0;
}

TEST(TotalsCsv, TheBlockByteForByte) {
    QTemporaryDir dir;
    const QString out = dir.filePath("totals.csv");
    ExportTotals(ComputeTotals(Decoded(TwoDays()), TTotalsPeriod::Day), out);
    EXPECT_EQ(ReadAll(out), TwoDaysCsv);
}

// An export of a time range totals the rows it writes, not their registrations:
// the steps ending 06:00 to 12:00 of 1 March are seven hours of 1000 W/m2, and
// 2 March, outside the range, is not exported at all.
TEST(TotalsCsv, ARangeExportTotalsOnlyTheRowsItWrites) {
    QTemporaryDir dir;
    const TParser parser = Decoded(TwoDays());
    TExportSelection range;
    // Both ends belong to the range: the rows stamped 06:00, 07:00 and so on to 12:00 make seven.
    // Seven of the day's 24 hours are the 29.17 percent expected below, as the share still counts
    // against the whole day.
    range.From = ParseWallSeconds(QStringLiteral("2026-03-01 06:00:00"));
    range.To = ParseWallSeconds(QStringLiteral("2026-03-01 12:00:00"));
    const QString out = dir.filePath("range.csv");
    ExportData(parser, out, Identity, range, TExportSettings{.TotalsPer = TTotalsPeriod::Day});
    // Smart sensor 1 has no columns at all here, since its data lie on 2 March. The note on the
    // temperature sensor stays.
    const QByteArray expected = "Totals per day\r\n"
                                "Period,Analog sensor (Wh/m2),Analog sensor (Wh/m2) share (%)\r\n"
                                "2026-03-01,7000.00,29.17\r\n"
                                "\r\n"
                                "Note," +
                                TemperatureLeftOut.toLatin1() +
                                "\r\n"
                                "\r\n";
    const QByteArray written = ReadAll(out);
    EXPECT_TRUE(written.endsWith(expected)) << written.right(300).toStdString();
    // The leading line break ties the time to the start of a row, so the same text elsewhere in
    // the file cannot match.
    EXPECT_TRUE(written.contains("\r\n2026-03-01 06:00:00,")) << "the first row in the range";
    EXPECT_FALSE(written.contains("\r\n2026-03-01 05:00:00,"));
    EXPECT_FALSE(written.contains("2026-03-02")) << "the second day lies outside";
}

TEST(TotalsCsv, FollowsTheRegistrationsWhichStayAsTheyWere) {
    QTemporaryDir dir;
    const TParser parser = Decoded(TwoDays());
    ExportData(parser, dir.filePath("plain.csv"), Identity);
    ExportData(parser, dir.filePath("with.csv"), Identity, {}, TExportSettings{.TotalsPer = TTotalsPeriod::Day});
    const QByteArray plain = ReadAll(dir.filePath("plain.csv")),
                     with = ReadAll(dir.filePath("with.csv"));
    ASSERT_TRUE(plain.startsWith("Registration start date and time, 2026-03-01\r\n"));
    // Exact concatenation: asking for totals may not alter a byte of the registrations' part, nor
    // put anything between the two.
    EXPECT_EQ(with, plain + TwoDaysCsv);
}

TEST(TotalsWorkbook, XlsHasTheTotalsSheetAfterTheRegistrationsAndTheirSheetsUnchanged) {
    if (!XlsExportAvailable())
        GTEST_SKIP() << "this build has no .xls writer";
    QTemporaryDir dir;
    const TParser parser = Decoded(TwoDays());
    ExportData(parser, dir.filePath("plain.xls"), Identity);
    ExportData(parser, dir.filePath("with.xls"), Identity, {}, TExportSettings{.TotalsPer = TTotalsPeriod::Day});
    // The script turns the workbook into JSON, and the sheets are compared as whole values, so a
    // difference in anything it reports about a registration sheet fails the test.
    const QJsonArray plain =
        QJsonDocument::fromJson(RunPython("read_xls.py", {dir.filePath("plain.xls")}))
            .object()["sheets"]
            .toArray();
    const QJsonArray with =
        QJsonDocument::fromJson(RunPython("read_xls.py", {dir.filePath("with.xls")}))
            .object()["sheets"]
            .toArray();
    ASSERT_EQ(plain.size(), 2);
    ASSERT_EQ(with.size(), 3);
    EXPECT_EQ(with[0], plain[0]);
    EXPECT_EQ(with[1], plain[1]);

    const QJsonObject totals = with[2].toObject();
    EXPECT_EQ(totals["name"].toString(), "Totals per day");
    QJsonObject cells;
    // The script lists the cells in an array; they are keyed here as "row:column", both counted
    // from 0, so 3:0 is the first period.
    for (const QJsonValue& v : totals["cells"].toArray()) {
        const QJsonObject c = v.toObject();
        cells[QStringLiteral("%1:%2").arg(c["r"].toInt()).arg(c["c"].toInt())] = c;
    }
    // The non-const operator[] of QJsonObject inserts a null for a key it does not find. Looking
    // up an absent cell through these helpers would make a later contains() true, so the empty
    // cells are tested with contains() alone.
    auto value = [&](const char* at) -> QJsonValue { return cells[at].toObject().value("value"); };
    auto format = [&](const char* at) { return cells[at].toObject().value("format").toString(); };
    EXPECT_EQ(value("0:0").toString(), "Totals per day");
    EXPECT_EQ(value("2:0").toString(), "Period");
    EXPECT_EQ(value("2:1").toString(), "Smart sensor 1 (Wh/m2)");
    EXPECT_EQ(value("2:2").toString(), "Smart sensor 1 (Wh/m2) share (%)");
    EXPECT_EQ(value("2:3").toString(), "Analog sensor (Wh/m2)");
    EXPECT_EQ(value("2:4").toString(), "Analog sensor (Wh/m2) share (%)");
    EXPECT_EQ(cells["3:0"].toObject()["type"].toString(), "date");
    EXPECT_EQ(cells["3:0"].toObject()["date"].toArray(), (QJsonArray{2026, 3, 1, 0, 0, 0}));
    EXPECT_EQ(cells["4:0"].toObject()["date"].toArray(), (QJsonArray{2026, 3, 2, 0, 0, 0}));
    // A missing total is a cell that was not written, not a zero or an empty text, so it cannot be
    // mistaken for a measured 0.
    EXPECT_FALSE(cells.contains("3:1")) << "no total where smart sensor 1 has no data";
    EXPECT_EQ(value("3:2").toDouble(), 0);
    EXPECT_EQ(value("3:3").toDouble(), 24000);
    EXPECT_EQ(format("3:3"), "0.00");
    // The workbook holds shares in percent as plain numbers, 100 and not 1.
    EXPECT_EQ(value("3:4").toDouble(), 100);
    EXPECT_EQ(value("4:1").toDouble(), 3000);
    EXPECT_EQ(value("4:2").toDouble(), 25);
    EXPECT_FALSE(cells.contains("4:3"));
    EXPECT_EQ(value("6:0").toString(), "Temperature sensor has no integral unit or no time base in "
                                       "its header; it is left out of the totals.");
    // Title, empty row, headings, two days, empty row and one note: rows 0 to 6.
    EXPECT_EQ(totals["nrows"].toInt(), 7);
}

TEST(TotalsWorkbook, XlsxReadByOpenpyxl) {
    QTemporaryDir dir;
    const TParser parser = Decoded(TwoDays());
    ExportData(parser, dir.filePath("plain.xlsx"), Identity);
    ExportData(parser, dir.filePath("with.xlsx"), Identity, {}, TExportSettings{.TotalsPer = TTotalsPeriod::Hour});
    ExportTotals(ComputeTotals(parser, TTotalsPeriod::Month), dir.filePath("alone.xlsx"));
    const QJsonArray plain =
        QJsonDocument::fromJson(RunPython("read_xlsx_openpyxl.py", {dir.filePath("plain.xlsx")}))
            .array();
    const QJsonArray with =
        QJsonDocument::fromJson(RunPython("read_xlsx_openpyxl.py", {dir.filePath("with.xlsx")}))
            .array();
    const QJsonArray alone =
        QJsonDocument::fromJson(RunPython("read_xlsx_openpyxl.py", {dir.filePath("alone.xlsx")}))
            .array();
    ASSERT_EQ(plain.size(), 2);
    ASSERT_EQ(with.size(), 3);
    EXPECT_EQ(with[0], plain[0]);
    EXPECT_EQ(with[1], plain[1]);

    // Per hour: 24 hours of 1 March, 6 of 2 March; a date-time per row.
    const QJsonObject hours = with[2].toObject();
    EXPECT_EQ(hours["name"].toString(), "Totals per hour");
    const QJsonObject h = hours["cells"].toObject();
    // Cells are keyed by their spreadsheet names here; each holds an array with the value first
    // and the number format second.
    EXPECT_EQ(h["A1"].toArray()[0].toString(), "Totals per hour");
    // The tolerance is in days: 1e-9 is less than a tenth of a millisecond, enough for the
    // rounding of fractions of a day.
    EXPECT_NEAR(h["A4"].toArray()[0].toDouble(), Serial(2026, 3, 1, 0), 1e-9);
    EXPECT_EQ(h["A4"].toArray()[1].toString(), "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(h["D4"].toArray()[0].toDouble(), 1000);
    EXPECT_EQ(h["E4"].toArray()[0].toDouble(), 100);
    // The 24 hours of 1 March fill rows 4 to 27. The empty hours get no rows, so row 28 is already
    // 06:00 of 2 March and row 33 is 11:00; row 34 stays empty before the notes.
    EXPECT_NEAR(h["A28"].toArray()[0].toDouble(), Serial(2026, 3, 2, 6), 1e-9);
    EXPECT_EQ(h["B28"].toArray()[0].toDouble(), 500);
    EXPECT_FALSE(h.contains("D28"));
    EXPECT_NEAR(h["A33"].toArray()[0].toDouble(), Serial(2026, 3, 2, 11), 1e-9);
    EXPECT_EQ(h["A35"].toArray()[0].toString(),
              "Temperature sensor has no integral unit or no time base in its header; it is left "
              "out of the totals.");
    EXPECT_EQ(h["A36"].toArray()[0].toString(),
              "No data for 2026-03-02 00:00 to 2026-03-02 05:00 (6 hours).");

    // Per month, alone in its workbook: one row, March's 24,000 + 3,000 Wh/m2 in
    // a 31st and a 124th of it.
    ASSERT_EQ(alone.size(), 1);
    const QJsonObject m = alone[0].toObject()["cells"].toObject();
    EXPECT_EQ(alone[0].toObject()["name"].toString(), "Totals per month");
    EXPECT_NEAR(m["A4"].toArray()[0].toDouble(), Serial(2026, 3, 1), 1e-9);
    // A month is shown by its first day without a time, unlike the hourly rows above.
    EXPECT_EQ(m["A4"].toArray()[1].toString(), "yyyy-mm-dd");
    EXPECT_EQ(m["B4"].toArray()[0].toDouble(), 3000);
    // Six of 744 hours are 1/124, about 0.806 percent. The workbook keeps the unrounded value, so
    // the test compares against the fraction and not against two decimals.
    EXPECT_NEAR(m["C4"].toArray()[0].toDouble(), 100.0 / 124, 1e-12);
    EXPECT_EQ(m["D4"].toArray()[0].toDouble(), 24000);
    EXPECT_NEAR(m["E4"].toArray()[0].toDouble(), 100.0 / 31, 1e-12);
    EXPECT_FALSE(m.contains("A5"));
}

// Records what a worksheet writer would receive.
class TRecordingSink : public TWorkbookSink {
public:
    struct TSheet {
        QString Name;
        // With -1 as the start value, even cell 0:0 lies outside the extent, so a writer that puts
        // cells before calling setExtent fails in put().
        int LastRow = -1, LastCol = -1;
        // Ordered by row, then column, so the last key is the furthest cell written so far; put()
        // relies on this.
        std::map<std::pair<int, int>, QString> Cells;
    };
    // The last entry is the sheet being written. The other calls use back(), so addSheet has to
    // come first.
    std::vector<TSheet> Sheets;

    void addSheet(const QString& name) override { Sheets.push_back({name, -1, -1, {}}); }
    void setExtent(int lastRow, int lastCol) override {
        Sheets.back().LastRow = lastRow;
        Sheets.back().LastCol = lastCol;
    }
    void setColumnWidth(int, double) override {}
    void label(int row, int col, const QString& text) override { put(row, col, text); }
    // Recorded at its first cell; how many columns the label spans is not kept.
    void mergedLabel(int row, int col, int, const QString& text) override { put(row, col, text); }
    void number(int row, int col, double value) override {
        // 17 significant digits identify a double exactly, so comparing these texts is as strict
        // as comparing the numbers.
        put(row, col, QString::number(value, 'g', 17));
    }
    void date(int row, int col, TDateTime value) override {
        // The prefix keeps dates, date-times and plain numbers apart even when their values are
        // equal.
        put(row, col, "date " + QString::number(value, 'g', 17));
    }
    void dateTime(int row, int col, TDateTime value) override {
        put(row, col, "time " + QString::number(value, 'g', 17));
    }

private:
    void put(int row, int col, const QString& text) {
        TSheet& s = Sheets.back();
        if (row > s.LastRow || col > s.LastCol)
            ADD_FAILURE() << "cell " << row << ":" << col << " outside the extent told";
        // Cells must come row by row and left to right, each once: after 3:2, both 3:2 again and
        // 2:5 fail, while 3:3 and 4:0 pass. The streaming .xls workbook throws on cells out of
        // this order.
        if (!s.Cells.empty() && s.Cells.rbegin()->first >= std::pair{row, col})
            ADD_FAILURE() << "cell " << row << ":" << col << " out of order";
        s.Cells[{row, col}] = text;
    }
};

TEST(TotalsWorkbook, RowsThatDoNotFitContinueOnNumberedSheetsWithTheNotesOnTheLast) {
    // 30 hourly rows, sheets of at most 20 rows: 3 heading rows, room for the two
    // notes and the empty row before them, so 14 data rows a sheet.
    const TTotals totals = ComputeTotals(Decoded(TwoDays()), TTotalsPeriod::Hour);
    // The sheet arithmetic depends on this count: 20 rows less 3 for headings, 2 for notes and 1
    // empty leaves 14.
    ASSERT_EQ(totals.Notes.size(), 2);
    TRecordingSink sink;
    WriteTotalsSheets(totals, 20, sink);
    // 30 rows at 14 a sheet are 14, 14 and 2.
    ASSERT_EQ(sink.Sheets.size(), 3u);
    EXPECT_EQ(sink.Sheets[0].Name, "Totals per hour");
    EXPECT_EQ(sink.Sheets[1].Name, "Totals per hour (2)");
    EXPECT_EQ(sink.Sheets[2].Name, "Totals per hour (3)");
    for (const auto& s : sink.Sheets) {
        EXPECT_EQ(s.Cells.at({0, 0}), "Totals per hour");
        EXPECT_EQ(s.Cells.at({2, 0}), "Period");
        // Row numbers start at 0, so a sheet of 20 rows ends at 19 at the latest.
        EXPECT_LT(s.LastRow, 20);
    }
    auto time = [](double serial) { return "time " + QString::number(serial, 'g', 17); };
    EXPECT_EQ(sink.Sheets[0].Cells.at({3, 0}), time(Serial(2026, 3, 1, 0)));
    EXPECT_EQ(sink.Sheets[1].Cells.at({3, 0}), time(Serial(2026, 3, 1, 14)));
    // Row 19 is where the second note would stand if a full sheet carried the notes: data in rows
    // 3 to 16, then an empty row, then 18 and 19.
    EXPECT_FALSE(sink.Sheets[0].Cells.count({19, 0})) << "notes only on the last sheet";
    const auto& last = sink.Sheets[2];
    // The first two sheets took 28 periods, the 24 hours of 1 March and 06:00 to 09:00 of 2 March,
    // so this one starts at 10:00.
    EXPECT_EQ(last.Cells.at({3, 0}), time(Serial(2026, 3, 2, 10)));
    EXPECT_EQ(last.Cells.at({4, 0}), time(Serial(2026, 3, 2, 11)));
    EXPECT_FALSE(last.Cells.count({5, 0}));
    EXPECT_EQ(last.Cells.at({6, 0}), totals.Notes[0]);
    EXPECT_EQ(last.Cells.at({7, 0}), totals.Notes[1]);
    EXPECT_EQ(last.LastRow, 7);
}

// Random registrations, exported as CSV, totalled in Python from that CSV alone and
// compared with the totals' CSV period by period.
TEST(TotalsAgainstPython, EveryPeriodOfRandomRegistrations) {
    // The fixed seed makes a failure repeatable with the same build. The standard leaves the
    // distribution's algorithm open, so another library may draw other numbers; no check below
    // depends on particular ones.
    std::mt19937 random(20260301);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    TRegistrations raw;
    struct TShape {
        uint16_t Interval;
        size_t Steps;
    };
    // Seconds that do not divide an hour, steps across hours and days, a registration
    // over four months in 90-minute steps.
    for (const TShape shape : {TShape{37, 6000}, TShape{600, 900}, TShape{5400, 2000}}) {
        // Days stop at 28 so that each date exists in February as well.
        const TClockDateTime start =
            Clock(2026, pick(1, 2), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59));
        // One flat list, step after step, with four records a step: three measured channels, then
        // the pulses. 6,000 steps therefore make 24,000 records.
        std::vector<TSampleData> records;
        for (size_t n = 0; n < shape.Steps; ++n) {
            for (int k = 0; k < 3; ++k) {
                const int32_t avg = pick(-500, 140000);
                // The minimum is at most the average and the maximum at least the average, as in
                // real samples.
                records.push_back(Rec(avg - pick(0, 900), avg + pick(0, 900), avg));
            }
            records.push_back(Pulse(uint64_t(pick(0, 50))));
        }
        TRegistration r = Registration(smSmart0 | smTemperature | smAnalog | smPulse, start,
                                       shape.Interval, std::move(records));
        // The number is the time base in seconds: 1000 W/m2 held for 37 seconds adds 1000 * 37 /
        // 3600 = 10.28 Wh/m2, or 616.67 Wmin/m2 with a base of 60. The temperature channel gets
        // none and so stays out of the totals.
        SetIntegral(r, stSmart0, "Wh/m2", 3600);
        SetIntegral(r, stAnalog, "Wmin/m2", 60);
        raw.push_back(std::move(r));
    }
    const TParser parser = Decoded(raw);
    QTemporaryDir dir;
    const QString registrations = dir.filePath("registrations.csv");
    ExportData(parser, registrations, Identity);
    for (TTotalsPeriod per : {TTotalsPeriod::Hour, TTotalsPeriod::Day, TTotalsPeriod::Month}) {
        const QString totals = dir.filePath("totals-" + TotalsPeriodName(per) + ".csv");
        ExportTotals(ComputeTotals(parser, per), totals);
        // The script is told each channel's unit and time base, which must agree with the
        // SetIntegral calls above; change them together.
        const QJsonObject check =
            QJsonDocument::fromJson(
                RunPython("totals_check.py", {registrations, totals, TotalsPeriodName(per),
                                              "Smart sensor 1=Wh/m2:3600",
                                              "Analog sensor=Wmin/m2:60", "Pulse input=pulses:0"}))
                .object();
        // An empty comparison would have no mismatches either, so the count proves that periods
        // were compared. It also catches a script that printed no JSON, which reads as 0.
        EXPECT_GT(check["periods"].toInt(), 2) << TotalsPeriodName(per).toStdString();
        EXPECT_EQ(check["mismatches"].toArray(), QJsonArray())
            << TotalsPeriodName(per).toStdString() << ": "
            << QJsonDocument(check["mismatches"].toArray()).toJson().left(2000).toStdString();
    }
}

} // namespace

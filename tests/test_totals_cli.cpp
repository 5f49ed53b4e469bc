// pyralo2-cli totals and export --totals on saved downloads: the table, its JSON,
// the files it writes (read back by openpyxl), usage errors (status 2) and files
// that are no download (status 1 with the reason). The program runs as a process.
#include "CliProcess.h"
#include "RawDownloadFile.h"
#include "TotalsFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <locale.h>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::RunCli;
using pyralo::test::TCliRun;

namespace {

// Opened without the Text flag, so "\r\n" line ends are compared as written. A file that cannot be
// opened gives an empty array, which then differs from any non-empty expected text.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Saves the two-day fixture in the caller's temporary folder, so the path is good for as long as
// that folder object lives.
QString writeDownload(const QTemporaryDir& dir) {
    TRawDownload raw;
    raw.SerialNumber = "PY-0012345";
    raw.CalibrationDate = "2026-01-15";
    raw.DownloadTime = QDateTime(QDate(2026, 3, 3), QTime(9, 0), Qt::UTC);
    raw.Registrations = TwoDays();
    const QString file = dir.filePath("PY-0012345_2026-03-03_09-00-00.pyralo");
    SaveRawDownload(file, raw);
    return file;
}

const QString& TemperatureNote = TemperatureLeftOut;

TEST(TotalsCli, PrintsOneLinePerPeriodAndTheNotesOnStandardError) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    const TCliRun r = RunCli({"totals", download, "--per", "day"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // A share is the time with data over the length of the period: six of 2 March's 24 hours make
    // 25.00. A channel without data leaves its total empty rather than 0, while its share is still
    // printed as 0.00.
    EXPECT_EQ(r.Out, "Period\tSmart sensor 1 (Wh/m2)\tshare (%)\tAnalog sensor (Wh/m2)\tshare (%)\n"
                     "2026-03-01\t\t0.00\t24000.00\t100.00\n"
                     "2026-03-02\t3000.00\t25.00\t\t0.00\n");
    // Notes stay out of standard output, which holds the table alone. The empty hours of 2 March
    // get no note here, since per day no whole period is without data.
    EXPECT_EQ(r.Err, "note: " + TemperatureNote + "\n");

    // The same whatever the zone and the language.
    const TCliRun de =
        RunCli({"totals", download, "--per", "day"},
               {{"TZ", "Pacific/Auckland"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}});
    // A German locale would write 3000,00, and Auckland is 13 hours ahead of UTC in early March,
    // enough to move hours into another day; either would change this text.
    EXPECT_EQ(de.Out, r.Out);
}

TEST(TotalsCli, JsonGivesEveryPeriodWithItsBoundsTotalsAndShares) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    // The flag has to work both before the command and among its arguments.
    for (const QStringList& args : {QStringList{"--json", "totals", download, "--per", "hour"},
                                    QStringList{"totals", download, "--per", "hour", "--json"}}) {
        const TCliRun r = RunCli(args);
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
        EXPECT_EQ(o["per"].toString(), "hour");
        EXPECT_EQ(o["columns"].toArray(),
                  (QJsonArray{QJsonObject{{"channel", "Smart sensor 1"}, {"unit", "Wh/m2"}},
                              QJsonObject{{"channel", "Analog sensor"}, {"unit", "Wh/m2"}}}));
        const QJsonArray rows = o["rows"].toArray();
        // Empty hours get no row, so index 24 is 06:00 of 2 March and index 29 is 11:00.
        ASSERT_EQ(rows.size(), 30); // 24 hours of 1 March, 06:00 to 11:00 of 2 March
        // Shares are fractions from 0 to 1 here, not the table's percent, and a missing total is
        // null. The end is where the next hour starts.
        EXPECT_EQ(rows[0].toObject(), (QJsonObject{{"period", "2026-03-01 00:00"},
                                                   {"start", "2026-03-01T00:00:00"},
                                                   {"end", "2026-03-01T01:00:00"},
                                                   {"totals", QJsonArray{QJsonValue(), 1000.0}},
                                                   {"shares", QJsonArray{0.0, 1.0}}}));
        EXPECT_EQ(rows[29].toObject()["period"].toString(), "2026-03-02 11:00");
        EXPECT_EQ(rows[29].toObject()["totals"].toArray(), (QJsonArray{500.0, QJsonValue()}));
        // The gap is named by its first and last empty hour, both counted: 00:00 to 05:00 is six
        // hours. The array comparison fixes the order of the notes too.
        EXPECT_EQ(o["notes"].toArray(),
                  (QJsonArray{TemperatureNote,
                              "No data for 2026-03-02 00:00 to 2026-03-02 05:00 (6 hours)."}));
    }
}

TEST(TotalsCli, OutWritesTheFileTheExtensionNames) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    const QString csv = dir.filePath("march.csv");
    TCliRun r = RunCli({"totals", download, "--per", "month", "--out", csv});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "Wrote the totals per month into " + csv + ": 1 period, 2 channels\n");
    // 3,000 Wh/m2 in 6 of March's 744 hours, 24,000 in 24 of them.
    EXPECT_EQ(readAll(csv),
              QByteArray("Totals per month\r\n"
                         "Period,Smart sensor 1 (Wh/m2),Smart sensor 1 (Wh/m2) share (%),"
                         "Analog sensor (Wh/m2),Analog sensor (Wh/m2) share (%)\r\n"
                         "2026-03,3000.00,0.81,24000.00,3.23\r\n"
                         "\r\n"
                         "Note,") +
                  TemperatureNote.toLatin1() + "\r\n\r\n");

    const QString xlsx = dir.filePath("march.xlsx");
    r = RunCli({"--json", "totals", download, "--per", "month", "--out", xlsx});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object()["file"].toString(), xlsx);
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {QStringLiteral(PYRALO_TEST_TOOLS "/read_xlsx_openpyxl.py"), xlsx});
    // The limit is in milliseconds. A reader that prints no JSON leaves an empty array, which the
    // sheet count below catches.
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QJsonArray sheets = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), "Totals per month");
    // Row 4 is the first data row, after the title, an empty row and the headings. Column D
    // follows the period and smart sensor 1's total and share.
    EXPECT_EQ(sheets[0].toObject()["cells"].toObject()["D4"].toArray()[0].toDouble(), 24000);

    // export --totals: the registrations as always, then the totals.
    const QString plain = dir.filePath("plain.csv"), with = dir.filePath("with.csv");
    ASSERT_EQ(RunCli({"export", download, "--out", plain}).Status, 0);
    r = RunCli({"export", download, "--out", with, "--totals", "month"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The appended block must equal the file of the totals command byte for byte, so a change to
    // one layout has to reach both commands.
    EXPECT_EQ(readAll(with), readAll(plain) + readAll(csv));
}

TEST(TotalsCli, UsageErrorsExitWith2AndReadNothing) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    const QString out = dir.filePath("t.csv");
    // Each case gives the arguments and a part of the message they must cause. Period names are
    // case-sensitive, and a name that starts with dashes is taken for an option, not for a file.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"totals"}, "totals needs a saved download"},
        {{"totals", download}, "totals needs --per hour, day or month"},
        {{"totals", download, "--per"}, "totals: --per needs a value"},
        {{"totals", download, "--per", "week"},
         "totals: --per takes hour, day or month, not 'week'"},
        {{"totals", download, "--per", "Day"}, "not 'Day'"},
        {{"totals", download, "--per", "day", "--out"}, "totals: --out needs a value"},
        {{"totals", download, download, "--per", "day"}, "totals: unknown argument"},
        {{"totals", download, "--per", "day", "--fast"}, "totals: unknown argument --fast"},
        {{"totals", "--missing.pyralo", "--per", "day", "--out", out},
         "unknown argument --missing.pyralo"},
        {{"export", download, "--out", out, "--totals", "week"},
         "--totals takes hour, day or month, not 'week'"},
        {{"export", download, "--out", out, "--totals"}, "--totals needs a value"},
    };
    for (const auto& c : cases) {
        const TCliRun r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.says)) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("totals DOWNLOAD.pyralo --per hour|day|month"))
            << "the usage follows";
        EXPECT_TRUE(r.Out.isEmpty());
        // Some cases name this file with an otherwise usable download, so the arguments must be
        // checked before anything is written. The folder is shared by the cases: a file left by
        // one would fail the later ones too.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

TEST(TotalsCli, WhatIsNoDownloadFailsWithTheReasonAndWritesNothing) {
    QTemporaryDir dir;
    const QString notOurs = dir.filePath("notes.pyralo");
    QFile f(notOurs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    // Closing flushes the buffered text, which the child process could otherwise miss.
    f.close();
    const QString out = dir.filePath("t.xlsx");
    // Wrong content, no file, and a device that never reaches its end: the last must be refused
    // without reading it to the end.
    for (const QString& source :
         {notOurs, dir.filePath("missing.pyralo"), QStringLiteral("/dev/zero")}) {
        const TCliRun r = RunCli({"totals", source, "--per", "day", "--out", out});
        EXPECT_EQ(r.Status, 1) << source.toStdString();
        EXPECT_TRUE(r.Err.startsWith("Cannot open the download \"" + source + "\": "))
            << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // A folder where the file should go: the download is read, the file cannot be written.
    const TCliRun r = RunCli({"totals", writeDownload(dir), "--per", "day", "--out", dir.path()});
    // The arguments are well formed, so this is a failure of the run (1), not a usage error (2).
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains(dir.path())) << r.Err.toStdString();
}

} // namespace

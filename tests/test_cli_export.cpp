// pyralo2-cli export of saved downloads as a script would run it: several
// files of one instrument merged, a time range (boundaries included), chosen
// registrations counted from 1, and the refusals. Files read back as plain text
// (CSV) and by xlrd (.xls).
#include "CliProcess.h"
#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::RunCli;
using pyralo::test::TCliRun;

namespace {

// Every data row of a CSV export as "time=first value".
QStringList CsvRows(const QString& path) {
    // Collects rows over all tables of the file: a heading line starting "Time," opens a table and
    // an empty line closes it, so the lines before a heading are passed over. The value kept is
    // the third column (index 2), for example "2024-05-05 08:01:00=5.01".
    QFile f(path);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A file that does
    // not open adds a failure here and gives an empty list.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList rows;
    bool inRows = false;
    // Splitting at CRLF checks the line ends as well: a file with bare LF would come out as one
    // single line and give no rows.
    for (const QString& line : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("Time,")))
            inRows = true;
        else if (line.isEmpty())
            inRows = false;
        else if (inRows)
            rows << line.section(QLatin1Char(','), 0, 0) + QLatin1Char('=') +
                        line.section(QLatin1Char(','), 2, 2);
    }
    return rows;
}

// googletest builds a new fixture for each test, so every test starts with its own folder holding
// just the two downloads, and the folder goes with it.
class CliExport : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString monday, friday;

    // Monday's download: the 6th from 10:00 (3 steps of a minute, still running)
    // and the 5th from 08:00 (2 steps). Friday's: the 6th run on to 5 steps, and
    // the 9th from 12:00 (2 steps), so the timeline is 5th, 6th, 9th.
    void SetUp() override {
        // Monday's registrations are stored with the 6th before the 5th, against their order in
        // time. Rows that come out 5th, 6th, 9th therefore show that the export sorts by start and
        // does not follow the file.
        monday = save("monday.pyralo", "PY-0012345", {reg(6, 10, 3), reg(5, 8, 2)});
        friday = save("friday.pyralo", "PY-0012345", {reg(6, 10, 5), reg(9, 12, 2)});
    }
    // Each value names its registration and step, so a row taken from the wrong place shows in a
    // comparison. Row i is expected i minutes after the start: reg(6, 10, 3) gives 6.01 at 10:01,
    // 6.02 at 10:02 and 6.03 at 10:03.
    static TRegistration reg(int day, int hour, int steps) {
        std::vector<TSampleData> records;
        for (int i = 1; i <= steps; ++i)
            records.push_back(Rec(0, 0, day * 100 + i)); // averages day.01, day.02, ...
        return Registration(smSmart0, Clock(2024, 5, day, hour, 0, 0), 60, records);
    }
    QString save(const char* name, const char* serial, TRegistrations registrations) {
        TRawDownload d;
        d.SerialNumber = QString::fromLatin1(serial);
        d.CalibrationDate = QStringLiteral("2024-01-15");
        // Both files carry the same download time, so it cannot be what decides which copy of the
        // 6th is kept in a merge.
        d.DownloadTime = QDateTime(QDate(2024, 5, 10), QTime(9, 0), Qt::UTC);
        d.Registrations = std::move(registrations);
        const QString file = dir.filePath(QString::fromLatin1(name));
        SaveRawDownload(file, d);
        return file;
    }
};

} // namespace

TEST_F(CliExport, SeveralFilesAndARangeGiveExactlyTheRowsInside) {
    struct TCase {
        const char* Name;
        QStringList Args;
        QStringList Rows;
    };
    // Registration numbers count over the merged timeline, not within a file: 1 is the 5th, 2 the
    // 6th, 3 the 9th. The 6th is in both files and must appear once, with its five rows. Numbers
    // given as 3 and then 1 still yield rows in order of time.
    const std::vector<TCase> cases = {
        {"merged whole",
         {},
         {"2024-05-05 08:01:00=5.01", "2024-05-05 08:02:00=5.02", "2024-05-06 10:01:00=6.01",
          "2024-05-06 10:02:00=6.02", "2024-05-06 10:03:00=6.03", "2024-05-06 10:04:00=6.04",
          "2024-05-06 10:05:00=6.05", "2024-05-09 12:01:00=9.01", "2024-05-09 12:02:00=9.02"}},
        {"boundaries included, both forms",
         {"--from", "2024-05-06 10:02:00", "--to", "2024-05-06T10:04:00"},
         {"2024-05-06 10:02:00=6.02", "2024-05-06 10:03:00=6.03", "2024-05-06 10:04:00=6.04"}},
        {"cuts two registrations",
         {"--from", "2024-05-05 08:02:00", "--to", "2024-05-06 10:01:30"},
         {"2024-05-05 08:02:00=5.02", "2024-05-06 10:01:00=6.01"}},
        {"registration counted from 1 by start",
         {"--registration", "2"},
         {"2024-05-06 10:01:00=6.01", "2024-05-06 10:02:00=6.02", "2024-05-06 10:03:00=6.03",
          "2024-05-06 10:04:00=6.04", "2024-05-06 10:05:00=6.05"}},
        {"two registrations and an open range",
         {"--registration", "3", "--registration", "1", "--from", "2024-05-05 08:02:00"},
         {"2024-05-05 08:02:00=5.02", "2024-05-09 12:01:00=9.01", "2024-05-09 12:02:00=9.02"}},
    };
    for (const TCase& c : cases) {
        const QString out = dir.filePath("out.csv");
        // All cases share one output name. Without the removal, a case that wrote nothing could be
        // judged by the rows of the case before it.
        QFile::remove(out);
        const TCliRun r =
            RunCli(QStringList{"export", monday, friday} + c.Args + QStringList{"--out", out});
        ASSERT_EQ(r.Status, 0) << c.Name << ": " << r.Err.toStdString();
        // The lists must match in order and length, so a doubled row from the merge fails as
        // surely as a lost one.
        EXPECT_EQ(CsvRows(out), c.Rows) << c.Name;
    }
    // The merge says what it left out.
    const TCliRun r = RunCli({"--json", "export", friday, monday, "--to", "2024-05-06 10:03:00",
                           "--out", dir.filePath("o.csv")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The files are given here in the opposite order to the loop above, and Friday's longer copy
    // is kept again. The note goes to standard error, which leaves standard output as JSON that
    // can be parsed. Its 5 records are counted before the range cuts the registration.
    EXPECT_TRUE(
        r.Err.contains("note: The registration started 2024-05-06 10:00:00 is in monday.pyralo and "
                       "friday.pyralo; the one of friday.pyralo is kept (5 sample records)."))
        << r.Err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(json["Numbers"].toArray(), (QJsonArray{1, 2}));
    // Up to and including 10:03:00 there are two rows of the 5th and three of the 6th. The 9th
    // lies outside the range and is missing from both arrays.
    EXPECT_EQ(json["Rows"].toArray(), (QJsonArray{2, 3}));
    EXPECT_EQ(json["Files"].toInt(), 2);
}

TEST_F(CliExport, WorkbookOfARangeReadBackByXlrd) {
    const QString out = dir.filePath("range.xls");
    const TCliRun r = RunCli({"export", monday, friday, "--from", "2024-05-06 10:04:00", "--to",
                           "2024-05-09 12:01:00", "--out", out});
    // Skips on this one message alone; any other failure goes on to the ASSERT below and fails the
    // test.
    if (r.Status != 0 && r.Err.contains("not available in this build"))
        GTEST_SKIP() << "this build has no .xls writer";
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(PYRALO_TEST_TOOLS "/read_xls.py"), out});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QJsonArray sheets =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object()["sheets"].toArray();
    // One sheet for the 6th and one for the 9th. The 5th has no row in the range and gets no
    // sheet.
    ASSERT_EQ(sheets.size(), 2);
    QStringList rows;
    for (const QJsonValue& sheet : sheets)
        for (const QJsonValue& cell : sheet.toObject()["cells"].toArray()) {
            const QJsonObject o = cell.toObject();
            // Takes the date cells of the first column from row index 8 down, so that a date
            // higher up in the sheet is not counted as a row.
            if (o["c"].toInt() == 0 && o["r"].toInt() >= 8 && o["type"].toString() == "date") {
                // The parts come as year, month, day, hour, minute. Day 6, hour 10, minute 4
                // becomes "6 10:04", with the minute padded to two digits.
                const QJsonArray t = o["date"].toArray();
                rows << QStringLiteral("%1 %2:%3")
                            .arg(t[2].toInt())
                            .arg(t[3].toInt())
                            .arg(t[4].toInt(), 2, 10, QLatin1Char('0'));
            }
        }
    // Both ends of the range are themselves rows, 10:04 on the 6th and 12:01 on the 9th, and both
    // are expected.
    EXPECT_EQ(rows, (QStringList{"6 10:04", "6 10:05", "9 12:01"}));
}

TEST_F(CliExport, RefusalsWriteNothing) {
    const QString other = save("other.pyralo", "PY-0099999", {reg(7, 9, 2)});
    struct TCase {
        const char* Name;
        QStringList Args;
        // Status 2 stands for a command line refused as it is written, status 1 for a request that
        // fails against what the files hold.
        int ExitCode;
        const char* Says;
    };
    // The two files store four registrations but three after merging, so 4 is the first number out
    // of range. The empty range starts one second after Monday's last row at 10:03:00; it is run
    // without Friday's file, which has a row at 10:04:00.
    const std::vector<TCase> cases = {
        {"registration out of range",
         {monday, friday, "--registration", "4"},
         1,
         "There is no registration 4: the download holds 3 (1 to 3)."},
        {"range with no rows",
         {monday, "--from", "2024-05-06 10:03:01", "--to", "2024-05-06 10:59:00"},
         1,
         "No row lies between 2024-05-06 10:03:01 and 2024-05-06 10:59:00: nothing was exported."},
        {"two instruments",
         {monday, other},
         1,
         "monday.pyralo is a download of PY-0012345 and other.pyralo one of PY-0099999"},
        {"malformed date",
         {monday, "--from", "2024-05-06 10:03"},
         2,
         "--from takes a date and time as"},
        {"registration 0",
         {monday, "--registration", "0"},
         2,
         "--registration takes a registration number from 1"},
        {"range backwards",
         {monday, "--from", "2024-05-06 11:00:00", "--to", "2024-05-06 10:00:00"},
         2,
         "--to lies before --from"},
        {"unknown option", {monday, "--since", "2024-05-06"}, 2, "export does not know --since"},
        {"no --out", {monday}, 2, "export needs --out FILE"},
    };
    for (const TCase& c : cases) {
        const QString out = dir.filePath("refused.csv");
        QStringList args = QStringList{"export"} + c.Args;
        // The case is recognised by its name, so a renamed "no --out" case would be given the
        // option it is meant to lack.
        if (QString::fromLatin1(c.Name) != QLatin1String("no --out"))
            args << "--out" << out;
        const TCliRun r = RunCli(args);
        EXPECT_EQ(r.Status, c.ExitCode) << c.Name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.Says)))
            << c.Name << ": " << r.Err.toStdString();
        // The output is not removed between cases: a file written by one refusal would fail the
        // cases after it too.
        EXPECT_FALSE(QFileInfo::exists(out)) << c.Name;
    }
}

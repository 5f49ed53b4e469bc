// pyralo2-cli stats on saved downloads: the table and its JSON against figures
// worked out by hand (the same two registrations as the explorer's cursors test,
// a gap between them), one registration chosen, the same under another zone and
// language, usage errors (status 2) and what cannot be answered (status 1).
#include "CliProcess.h"
#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::RunCli;
using pyralo::test::TCliRun;

namespace {

// R1: smart sensor 1 and the pulse input, 2024-05-20 10:00:00, 60 s, 4 steps
//   (min, max, avg; pulses): (1.00, 3.00, 2.00; 5) (-1.50, 4.00, 1.25; 0)
//   (0.50, 9.99, 5.50; 12) (2.00, 2.50, 2.25; 7)
// R2: smart sensor 1, 10:10:00, 30 s, 3 steps: (10, 20, 15) (11, 12, 11.5) (-3, 30, 0)
QString writeDownload(const QTemporaryDir& dir) {
    // The file lands in the caller's directory, which QTemporaryDir deletes when it is destroyed.
    // The caller therefore has to keep its dir in scope until the last RunCli that reads the file.
    TRawDownload raw;
    raw.SerialNumber = "PY-0012345";
    raw.DownloadTime = QDateTime(QDate(2024, 5, 21), QTime(9, 0), Qt::UTC);
    // Records run step by step and, within a step, channel by channel. With two channels in the
    // mask Rec and Pulse alternate, so eight records make four steps; one record dropped or
    // swapped would shift the rest. Rec takes hundredths: Rec(-150, 400, 125) is -1.50, 4.00 and
    // 1.25. The first registration ends at 10:04:00, six minutes before the second starts.
    raw.Registrations = {
        Registration(smSmart0 | smPulse, Clock(2024, 5, 20, 10, 0, 0), 60,
                     {Rec(100, 300, 200), Pulse(5), Rec(-150, 400, 125), Pulse(0),
                      Rec(50, 999, 550), Pulse(12), Rec(200, 250, 225), Pulse(7)}),
        Registration(smSmart0, Clock(2024, 5, 20, 10, 10, 0), 30,
                     {Rec(1000, 2000, 1500), Rec(1100, 1200, 1150), Rec(-300, 3000, 0)})};
    const QString file = dir.filePath("PY-0012345_2024-05-21_09-00-00.pyralo");
    SaveRawDownload(file, raw);
    return file;
}

} // namespace

// Both limits stand exactly on the start of a step, and the step that starts at --to still counts.
// That is why the maxima reach 20.00, a value found only in the second registration. The pulse
// input shows 3 steps, not 4, since the second registration does not record it.
TEST(StatsCli, OneLinePerRecordedSeriesBetweenTheTwoTimes) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    // From R1's 10:01 step to R2's first: R1's steps 1 to 3 (60 s each), R2's
    // step 0 (30 s); the gap adds nothing.
    //   minima  -1.50 0.50 2.00 | 10:  ((-1.5 + 0.5 + 2) x 60 + 10 x 30) / 210 = 1.714
    //   maxima   4.00 9.99 2.50 | 20:  (16.49 x 60 + 20 x 30) / 210 = 7.569
    //   averages 1.25 5.50 2.25 | 15:  (9 x 60 + 15 x 30) / 210 = 4.714
    //   pulses   0 12 7: 19 / 3
    const QStringList args{
        "stats", download, "--from", "2024-05-20 10:01:00", "--to", "2024-05-20T10:10:00"};
    // --from has a blank between date and time and --to has a T; both forms have to be read, and
    // the note below writes both with a blank.
    const TCliRun r = RunCli(args);
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The whole text is compared, so tabs, row order and the final newline are fixed too. Sensor
    // figures have two decimals, whereas pulse minima and maxima are whole and only their mean has
    // decimals: 19 / 3 gives 6.33.
    EXPECT_EQ(r.Out, "Series\tMinimum\tMean\tMaximum\tSteps\n"
                     "Smart sensor 1 Minimum\t-1.50\t1.71\t10.00\t4\n"
                     "Smart sensor 1 Maximum\t2.50\t7.57\t20.00\t4\n"
                     "Smart sensor 1 Average\t1.25\t4.71\t15.00\t4\n"
                     "Pulse input\t0\t6.33\t12\t3\n");
    // 3 x 60 s + 30 s = 210 s. The note goes to the error stream although the run succeeds, which
    // leaves the table alone on standard output.
    EXPECT_EQ(r.Err, "note: 4 time steps (210 s of data) from 2024-05-20 10:01:00 to "
                     "2024-05-20 10:10:00, the steps they fall in included\n");
    // German number formatting would write 1,71 for 1.71, and a conversion through Auckland's
    // local time could move the two limits; either would make this output differ from the first
    // run.
    const TCliRun de = RunCli(
        args, {{"TZ", "Pacific/Auckland"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(de.Out, r.Out) << "the same under every zone and language";

    // Registration 2 alone, between times inside its steps: those steps count whole.
    const TCliRun second = RunCli({"stats", download, "--registration", "2", "--from",
                                "2024-05-20 10:10:10", "--to", "2024-05-20 10:10:40"});
    ASSERT_EQ(second.Status, 0) << second.Err.toStdString();
    // 10:10:10 falls in the step from 10:10:00 and 10:10:40 in the one from 10:10:30, so two steps
    // count: the maxima give (20 + 12) / 2 = 16.00. No pulse row appears, as the chosen
    // registration lacks that channel.
    EXPECT_EQ(second.Out, "Series\tMinimum\tMean\tMaximum\tSteps\n"
                          "Smart sensor 1 Minimum\t10.00\t10.50\t11.00\t2\n"
                          "Smart sensor 1 Maximum\t12.00\t16.00\t20.00\t2\n"
                          "Smart sensor 1 Average\t11.50\t13.25\t15.00\t2\n");
}

// The window opens in the gap, after the first registration's end at 10:04:00, and closes after
// the second's end at 10:11:30. That leaves three steps of 30 s, hence 90 seconds.
TEST(StatsCli, JsonGivesEverySeriesWithItsStepsAndNullWithoutData) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    // R2's steps only: the pulse input, recorded by R1 alone, has none.
    const TCliRun r = RunCli({"--json", "stats", download, "--from", "2024-05-20 10:05:00", "--to",
                           "2024-05-20 10:12:00"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(doc["from"].toString(), "2024-05-20 10:05:00");
    EXPECT_EQ(doc["to"].toString(), "2024-05-20 10:12:00");
    EXPECT_EQ(doc["steps"].toInt(), 3);
    EXPECT_EQ(doc["seconds"].toInt(), 90);
    const QJsonArray series = doc["series"].toArray();
    // Three smart sensor series come first, then the pulse input, which keeps its place with 0
    // steps. The size is asserted because indexes 2 and 3 are read next.
    ASSERT_EQ(series.size(), 4);
    const QJsonObject avg = series[2].toObject();
    EXPECT_EQ(avg["series"].toString(), "Smart sensor 1 Average");
    EXPECT_DOUBLE_EQ(avg["min"].toDouble(), 0);
    // JSON carries the mean unrounded: (15 + 11.5 + 0) / 3 = 8.8333..., where the table would
    // print 8.83.
    EXPECT_DOUBLE_EQ(avg["mean"].toDouble(), 26.5 / 3);
    EXPECT_DOUBLE_EQ(avg["max"].toDouble(), 15);
    EXPECT_EQ(avg["steps"].toInt(), 3);
    const QJsonObject pulses = series[3].toObject();
    EXPECT_EQ(pulses["series"].toString(), "Pulse input");
    // A key that is absent reads as undefined, for which isNull() is false, so the key has to be
    // there and hold null.
    EXPECT_TRUE(pulses["min"].isNull());
    EXPECT_TRUE(pulses["mean"].isNull());
    EXPECT_EQ(pulses["steps"].toInt(), 0);
}

TEST(StatsCli, UsageErrorsExitWith2AndWhatCannotBeAnsweredWith1) {
    QTemporaryDir dir;
    const QString download = writeDownload(dir);
    // Says is a fragment of the expected error text. Registration 0 is wrong whatever the file
    // holds, hence status 2; registration 3 can be refused only once the file is known to hold 2,
    // hence status 1. The window ending 10:09:59 stops one second before the next step; 10:10:00
    // would include it.
    const struct {
        QStringList Args;
        int Status;
        const char* Says;
    } cases[] = {
        {{"stats", download, "--from", "2024-05-20 10:00:00"}, 2, "stats needs --from and --to"},
        {{"stats", "--from", "2024-05-20 10:00:00", "--to", "2024-05-20 11:00:00"},
         2,
         "stats needs a saved download"},
        {{"stats", download, "--from", "20.05.2024", "--to", "2024-05-20 11:00:00"},
         2,
         "takes a date and time as YYYY-MM-DD HH:MM:SS"},
        {{"stats", download, "--from", "2024-05-20 11:00:00", "--to", "2024-05-20 10:00:00"},
         2,
         "--to lies before --from"},
        {{"stats", download, "--registration", "0", "--from", "2024-05-20 10:00:00", "--to",
          "2024-05-20 11:00:00"},
         2,
         "a registration number from 1"},
        {{"stats", download, "--per", "day"}, 2, "unknown argument '--per'"},
        {{"stats", download, "--from", "2024-05-20 10:05:00", "--to", "2024-05-20 10:09:59"},
         1,
         "No time step lies between 2024-05-20 10:05:00 and 2024-05-20 10:09:59."},
        {{"stats", download, "--registration", "3", "--from", "2024-05-20 10:00:00", "--to",
          "2024-05-20 11:00:00"},
         1,
         "There is no registration 3: the downloads hold 2."},
        {{"stats", dir.filePath("missing.pyralo"), "--from", "2024-05-20 10:00:00", "--to",
          "2024-05-20 11:00:00"},
         1,
         "missing.pyralo"},
    };
    for (const auto& c : cases) {
        const TCliRun r = RunCli(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args.join(' ').toStdString();
        // A fragment is enough here: the path of the missing file contains the temporary
        // directory, which differs from run to run.
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.Says)))
            << c.Args.join(' ').toStdString() << ": " << r.Err.toStdString();
        // A failed run leaves standard output empty, so a script reading it never takes an error
        // for a table.
        EXPECT_TRUE(r.Out.isEmpty()) << c.Args.join(' ').toStdString();
    }
}

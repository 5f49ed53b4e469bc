// pyralo2-cli's download with the clocks and the erase, and export on the PC's
// clock, against the simulated instrument as a script would run them. The
// simulator's memory is read back from the state it saves when it stops.
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace pyralo::test;

namespace {

struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

CliResult runCli(const QStringList& args,
                 const std::vector<std::pair<const char*, const char*>>& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("PYRALO_EXTRA_CABLES");
    for (const auto& [name, value] : env)
        e.insert(QLatin1String(name), QLatin1String(value));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(PYRALO_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject json(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One registration of two channels and 20 steps, ten records an item: 645 bytes of
// header item and four sample items of 121 bytes, 1129 in all; the clock an hour
// and seven seconds fast.
const QByteArray OneRegistration = R"({
  "Factory": {"SerialNumber": "PY-ERASE-7"},
  "ClockOffsetSeconds": 3607,
  "RegistrationMemory": {
    "RecordsPerItem": 10,
    "Registrations": [
      {"Start": "2024-03-31T02:00:03", "Interval": 60, "SensorMask": 65, "Steps": 20, "Shape": "sine"}
    ]
  }
})";

class CliDownload : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString saved = dir.filePath("sim-after.json");
    TSimProcess sim{{"--state", WriteTempFile("cli-download-erase.json", OneRegistration),
                     "--save-state", saved}};

    qint64 Filled() {
        const auto r = runCli({"--port", sim.devicePath(), "--json", "memory"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return json(r.out)["FilledBytes"].toInteger(-1);
    }
    // The registrations the simulator holds, from the state it saves as it stops.
    QJsonArray RegistrationsLeft() {
        sim.terminate();
        return QJsonDocument::fromJson(readAll(saved))
            .object()["RegistrationMemory"]
            .toObject()["Registrations"]
            .toArray();
    }
};

TEST_F(CliDownload, EraseWithYesKeepsTheDownloadThenEmptiesTheMemory) {
    ASSERT_EQ(Filled(), 1129);
    const QString out = dir.filePath("year.csv");
    const auto r = runCli(
        {"--port", sim.devicePath(), "--json", "download", "--out", out, "--erase", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r.out);
    EXPECT_TRUE(o["MemoryErased"].toBool()) << r.out.toStdString();
    EXPECT_EQ(o["FilledBytesAfter"].toInteger(-1), 0);
    EXPECT_EQ(o["Registrations"].toInt(), 1);
    const QString raw = o["RawFile"].toString();
    EXPECT_EQ(QFileInfo(raw).absolutePath(), QFileInfo(out).absolutePath())
        << "kept beside the export";
    const QByteArray bytes = readAll(raw);
    ASSERT_GT(bytes.size(), 1129);
    EXPECT_EQ(bytes.left(8), "PYRALODL");
    EXPECT_EQ(bytes[8], '\x02') << "with the clocks";
    EXPECT_TRUE(readAll(out).startsWith("Registration start date and time, 2024-03-31 02:00:03"));
    EXPECT_EQ(Filled(), 0);
    // The station records say it with the download, naming the file that holds it now.
    const auto history = runCli({"history", "PY-ERASE-7"});
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    EXPECT_TRUE(history.out.contains("1 registrations, memory erased, " + raw))
        << history.out.toStdString();
    // In plain words, the clock on a line of its own.
    const auto plain =
        runCli({"--port", sim.devicePath(), "download", "--out", dir.filePath("none.csv")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_TRUE(
        QRegularExpression("\nPYRALO clock: 1 h 0 min [67] s ahead of the PC \\(\\+360[67] s\\)\n$")
            .match(plain.out)
            .hasMatch())
        << plain.out.toStdString();
    EXPECT_TRUE(RegistrationsLeft().isEmpty());
}

// Refused on the command line or by the download: the memory stays as it was.
TEST_F(CliDownload, WithoutYesOrCutOffTheMemoryStays) {
    const QString out = dir.filePath("year.csv");
    const auto noYes = runCli({"--port", sim.devicePath(), "download", "--out", out, "--erase"});
    EXPECT_EQ(noYes.exitCode, 2);
    EXPECT_TRUE(noYes.err.contains("add --yes to confirm")) << noYes.err.toStdString();
    EXPECT_EQ(runCli({"--port", sim.devicePath(), "download", "--out", out, "--yes"}).exitCode, 2);
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.csv", "*.pyralo"}, QDir::Files).isEmpty())
        << "nothing was read";
    EXPECT_EQ(Filled(), 1129);
    RegistrationsLeft();

    // Requests 5 and 3 (identity), 40 (clock), 51, 52 and 53 ...: the seventh, the
    // second sample item, gets no reply.
    TSimProcess silent({"--state", WriteTempFile("cli-download-cut.json", OneRegistration),
                        "--drop-reply", "7", "--save-state", dir.filePath("silent-after.json")});
    const auto cut =
        runCli({"--port", silent.devicePath(), "download", "--out", out, "--erase", "--yes"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(cut.err.contains("The PYRALO's memory was not erased")) << cut.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
    silent.terminate();
    const QJsonArray left = QJsonDocument::fromJson(readAll(dir.filePath("silent-after.json")))
                                .object()["RegistrationMemory"]
                                .toObject()["Registrations"]
                                .toArray();
    EXPECT_EQ(left.size(), 1) << "the registration is still in the memory";
}

// The offset recorded with the download, and the export moved onto the PC's
// clock by exactly it, the same under every zone and locale.
TEST_F(CliDownload, TheClockOffsetIsPrintedKeptAndTakenOffTheExportedTimes) {
    const auto r = runCli({"--port", sim.devicePath(), "--json", "download", "--out",
                           dir.filePath("x.csv"), "--erase", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject clock = json(r.out)["Clock"].toObject();
    // Each clock is read to its second: the two readings may straddle one.
    const qint64 offset = clock["OffsetSeconds"].toInteger(0);
    ASSERT_TRUE(offset == 3607 || offset == 3606) << r.out.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(clock["Instrument"].toString())
                    .hasMatch());
    EXPECT_TRUE(clock["PcUtc"].toString().endsWith('Z'));
    const QString raw = json(r.out)["RawFile"].toString();

    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>>
        runs = {
            {"c", {{"TZ", "UTC"}, {"LANG", "C"}, {"LC_ALL", "C"}}},
            {"de",
             {{"TZ", "Europe/Amsterdam"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}},
            {"us", {{"TZ", "America/New_York"}, {"LANG", "en_US.UTF-8"}}},
        };
    for (const auto& [name, env] : runs) {
        const QString moved = dir.filePath(QStringLiteral("moved-%1.csv").arg(QLatin1String(name)));
        const auto e = runCli({"--json", "export", raw, "--out", moved, "--shift-clock"}, env);
        ASSERT_EQ(e.exitCode, 0) << name << ": " << e.err.toStdString();
        EXPECT_EQ(json(e.out)["ClockShiftSeconds"].toInteger(0), -offset);
    }
    const QByteArray moved = readAll(dir.filePath("moved-c.csv"));
    EXPECT_EQ(readAll(dir.filePath("moved-de.csv")), moved);
    EXPECT_EQ(readAll(dir.filePath("moved-us.csv")), moved);
    // 02:00:03 and its first row at 02:01:03, an hour and 7 (or 6) s earlier.
    const bool seven = offset == 3607;
    EXPECT_TRUE(moved.startsWith(seven
                                     ? "Registration start date and time, 2024-03-31 00:59:56\r\n"
                                     : "Registration start date and time, 2024-03-31 00:59:57\r\n"))
        << moved.left(60).toStdString();
    EXPECT_TRUE(moved.contains(seven ? "\r\n2024-03-31 01:00:56," : "\r\n2024-03-31 01:00:57,"));
    EXPECT_TRUE(moved.contains(seven ? "\r\n2024-03-31 01:19:56," : "\r\n2024-03-31 01:19:57,"))
        << "the last row";

    // Without the flag the times are the instrument's own.
    ASSERT_EQ(runCli({"export", raw, "--out", dir.filePath("own.csv")}).exitCode, 0);
    EXPECT_TRUE(readAll(dir.filePath("own.csv"))
                    .startsWith("Registration start date and time, 2024-03-31 02:00:03\r\n"));
}

TEST(CliExport, ShiftClockNeedsADownloadThatKeptTheClocks) {
    QTemporaryDir dir;
    const QString old = QStringLiteral(PYRALO_TEST_DATA "/download/version-1.pyralo");
    const auto r = runCli({"export", old, "--out", dir.filePath("old.csv"), "--shift-clock"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("holds no reading of the PYRALO's clock")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("old.csv")));
    const auto plain = runCli({"export", old, "--out", dir.filePath("old.csv")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_EQ(
        runCli({"export", old, "--out", dir.filePath("x.csv"), "--shift-clock", "--shift-clock"})
            .exitCode,
        2);
}

} // namespace

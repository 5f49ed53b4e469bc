// pyralo2-cli as a script would use it, against the simulated instrument.
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pyralo::test;

namespace {

struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

CliResult runCli(const QStringList& args, const QString& extraCables = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PYRALO_EXTRA_CABLES");
    if (!extraCables.isEmpty())
        env.insert("PYRALO_EXTRA_CABLES", extraCables);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRALO_CLI_PATH), args);
    p.waitForFinished(20000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

} // namespace

TEST(Cli, IdentityAsJson) {
    TSimProcess sim;
    const auto r = runCli({"--port", sim.devicePath(), "--json", "identity"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r.out);
    for (const char* key : {"SerialNumber", "DeviceName", "HardwareVersion", "FirmwareVersion", "CalibrationDate"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(o["FirmwareVersion"].isDouble());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(o["CalibrationDate"].toString()).hasMatch());
}

TEST(Cli, ClockSetThenGet) {
    TSimProcess sim;
    auto r = runCli({"--port", sim.devicePath(), "clock", "set", "2030-01-02T03:04:05"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = runCli({"--port", sim.devicePath(), "clock", "get"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("2030-01-02T03:04:0")) << r.out.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\n$").match(r.out).hasMatch());
}

TEST(Cli, CalibrationAsJsonHasSevenGains) {
    TSimProcess sim;
    const auto r = runCli({"--port", sim.devicePath(), "--json", "calibration", "get"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = json(r.out);
    EXPECT_TRUE(o["RecordVersion"].isDouble());
    const QJsonArray gains = o["Calibrations"].toArray();
    ASSERT_EQ(gains.size(), 7);
    EXPECT_TRUE(gains[0].toObject().contains("Offset"));
    EXPECT_TRUE(gains[0].toObject().contains("Span"));
}

TEST(Cli, InstrumentFailureIsTheMessageAloneWithStatus1) {
    TSimProcess sim({"--drop-reply", "1"});
    const auto r = runCli({"--port", sim.devicePath(), "identity"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("Device did not return settings.\n"));
    EXPECT_TRUE(r.out.isEmpty());
}

struct UsageCase {
    QStringList args;
};

TEST(Cli, UsageErrorsExitWith2) {
    const std::vector<QStringList> cases = {
        {"--port", "/dev/null", "frobnicate"},
        {"--port"},
        {"--port", "/dev/null"},
        {"--bogus", "identity"},
        {"--port", "/dev/null", "clock", "set", "yesterday"},
        {"--port", "/dev/null", "calibration"},
    };
    for (const auto& args : cases) {
        const auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

TEST(Cli, MissingPortIsAFailure) {
    const auto r = runCli({"--port", "/dev/pyralo-no-such-port", "identity"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
}

TEST(Cli, FindsTheCableWhenNoPortIsGiven) {
    TSimProcess sim;
    const auto found = runCli({"--json", "identity"}, sim.devicePath());
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_TRUE(json(found.out).contains("SerialNumber"));
}

TEST(Cli, NoCableAndNoPortIsAClearFailure) {
    const auto r = runCli({"identity"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("No PYRALO cable found")) << r.err.toStdString();
}

TEST(Cli, DownloadWritesTheFileAndSummarises) {
    const QJsonObject state{
        {"RegistrationMemory",
         QJsonObject{{"Generate", QJsonArray{QJsonObject{{"Count", 2}, {"SensorMask", 0x41}, {"Interval", 60}, {"Steps", 30}}}}}}};
    TSimProcess sim({"--state", WriteTempFile("cli-download.json", QJsonDocument(state).toJson())});
    QTemporaryDir dir;
    for (const char* name : {"out.csv", "out.xlsx", "out.xls"}) {
        const QString file = dir.filePath(QLatin1String(name));
        const auto r = runCli({"--port", sim.devicePath(), "--json", "download", "--out", file});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err.toStdString();
        const QJsonObject o = json(r.out);
        EXPECT_EQ(o["Registrations"].toInt(), 2);
        EXPECT_EQ(o["Samples"].toArray(), (QJsonArray{60, 60})) << "30 steps of two channels each";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_GT(f.size(), 100);
    }
    QFile csv(dir.filePath("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().startsWith("Registration start date and time, "));
}

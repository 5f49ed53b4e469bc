// The whole calibration from the command line, on a bench of the three
// simulator programs: the generator's output reaches the instrument's input
// and the meter through the bench file. The simulated unit has a known offset
// and gain error, so the factors the run must store are known beforehand.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "PrivateCups.h"
#include "ServiceFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const char* const Gains[7] = {"1x", "2x", "4x", "8x", "16x", "32x", "64x"};
// Nominal full scale per gain in microvolts (1.2 V at 1x, halved per gain step).
const double FullScaleMicroVolts[7] = {1200000, 600000, 300000, 150000, 75000, 37500, 18750};

// Factors the simulated instrument holds before the run (what "as found" uses).
const char* const OldFactors =
    R"("Calibration": {"RecordVersion": 1, "CalibrationDate": "2023-09-18", "Calibrations": [
      {"Offset": 112, "Span": 8391020}, {"Offset": 98, "Span": 8390114}, {"Offset": 131, "Span": 8389655},
      {"Offset": 150, "Span": 8388950}, {"Offset": 187, "Span": 8387412}, {"Offset": 240, "Span": 8386003},
      {"Offset": 365, "Span": 8384470}]})";

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class CalibrateCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcess vg, meter, instrument, cli;
    QString transport, meterPort, device;

    QString Bench() const { return dir.filePath("bench"); }
    QString SavedState() const { return dir.filePath("saved.json"); }

    QString FirstLine(QProcess& p, const char* program, const QStringList& args) {
        p.start(QString::fromLatin1(program), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        while (!p.canReadLine())
            if (!p.waitForReadyRead(20000))
                return QString();
        return QString::fromLocal8Bit(p.readLine()).trimmed();
    }

    // The preferences (config/PYRALO.ini) name dir/registrations as the
    // registrations folder.
    void ChooseRegistrationsFolder() {
        ASSERT_TRUE(QDir().mkpath(dir.filePath("config")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("registrations")));
        QFile settings(dir.filePath("config/PYRALO.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[adeDefaultRegistrationsFolder]\nFolder=%1\n")
                           .arg(dir.filePath("registrations"))
                           .toUtf8());
    }

    // The bench: generator, meter (0.1 µV peak noise) and the instrument with
    // the unit's front end, sending 200 samples a second in calibration mode.
    void StartBench(const QString& unitJson, const QStringList& meterExtra = {}) {
        QFile state(dir.filePath("unit.json"));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(unitJson.toUtf8());
        state.close();
        transport = FirstLine(vg, PYRALO_VG_SIM_PATH,
                              {"--socket", dir.filePath("vg"), "--bench-file", Bench()});
        meterPort =
            FirstLine(meter, PYRALO_METER_SIM_PATH,
                      QStringList{"--bench-file", Bench(), "--noise", "0.0000001"} + meterExtra);
        device = FirstLine(instrument, PYRALO_SIM_PATH,
                           {"--state", state.fileName(), "--save-state", SavedState(), "--cal-rate",
                            "200", "--bench-file", Bench()});
        ASSERT_FALSE(transport.isEmpty());
        ASSERT_FALSE(meterPort.isEmpty());
        ASSERT_FALSE(device.isEmpty());
    }

    void StartCli(const QStringList& extra = {}, const QString& cupsServer = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!cupsServer.isEmpty())
            env.insert("CUPS_SERVER", cupsServer);
        env.insert("PYRALO_GENERATOR", transport);
        env.insert("PYRALO_CONFIG_DIR", dir.filePath("config"));
        // A calibration needs the calibration level: the test build of the
        // program reads it from the test's own service file.
        pyralo::test::UseServiceFile(env, pyralo::test::WriteServiceFile(dir.path(), 1));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(PYRALO_CLI_TEST_SERVICE_PATH),
                  QStringList{"--port", device, "calibrate", "--meter", "127.0.0.1:" + meterPort,
                              "--operator", "Jan de Tester", "--meter-interval", "20"} +
                      extra);
        ASSERT_TRUE(cli.waitForStarted(10000));
    }

    Result Finish() {
        EXPECT_TRUE(cli.waitForFinished(90000));
        return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
                QString::fromUtf8(cli.readAllStandardError())};
    }

    // Ends the instrument simulator; it saves its state (the stored factors) on the way out.
    QJsonArray StoredFactors() {
        instrument.terminate();
        EXPECT_TRUE(instrument.waitForFinished(10000));
        QFile f(SavedState());
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no saved state";
            return {};
        }
        return QJsonDocument::fromJson(f.readAll())
            .object()["Calibration"]
            .toObject()["Calibrations"]
            .toArray();
    }

    double BenchVolts() {
        QFile f(Bench());
        if (!f.open(QIODevice::ReadOnly))
            return NAN;
        return f.readAll().trimmed().toDouble();
    }

    ~CalibrateCli() override {
        for (QProcess* p : {&cli, &instrument, &meter, &vg}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }
};

TEST_F(CalibrateCli, FindsTheFactorsTheUnitNeedsAndReadsCorrectlyAfterwards) {
    // Unit: converter offset 1234 counts, gain +0.2 % (2000 ppm), ±3 counts noise.
    pyralo::testing::TPrivateCups cups;
    ASSERT_EQ(cups.problem(), "");
    StartBench(QString(
        R"({"AnalogFrontEnd": {"OffsetCounts": 1234, "GainErrorPpm": 2000, "NoiseCounts": 3}})"));
    // The meters file names the meter at this address: its serial number and
    // its own calibration document go on the certificate.
    QFile meters(dir.filePath("Agilent.ini"));
    ASSERT_TRUE(meters.open(QIODevice::WriteOnly));
    meters.write(
        QStringLiteral("[AGILENT]\nmeters=MY12345678\n[MY12345678]\ndnsname=127.0.0.1\nport=%1\n"
                       "calcertificate=CAL-2026-042\n")
            .arg(meterPort)
            .toUtf8());
    meters.close();
    // The registrations folder chosen in the window's preferences is where
    // the certificate goes, as it does from the window.
    ASSERT_NO_FATAL_FAILURE(ChooseRegistrationsFolder());
    StartCli({"--json", "--printer", "CertPDF", "--meters", meters.fileName()}, cups.socket());
    const Result r = Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // Progress: the step and what it waits for, on standard error.
    EXPECT_TRUE(r.err.contains("As found, zero at 1x: waiting for")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("a stable multimeter reading"));
    EXPECT_TRUE(r.err.contains("Waiting for the generator (1.2 V)"));
    EXPECT_TRUE(r.err.contains("factors stored"));

    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray factors = doc["factors"].toArray();
    ASSERT_EQ(factors.size(), 7) << r.out.toStdString();
    // The converter spans 25/24 of full scale with 2^23 counts, so a perfect
    // unit has offset 0 and span 8388608. This one needs offset = its own
    // 1234 counts and span = 8388608 × 1.002 = 8405385.2. The zero and full
    // scale counts are filtered means of samples with ±3 counts of noise, and
    // the generator's 24-bit steps move the low set-points by a few ppm (which
    // the meter sees too): offset within ±8 counts, span within ±25 (3 ppm).
    const QJsonArray stored = StoredFactors();
    ASSERT_EQ(stored.size(), 7);
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(Gains[g]);
        const QJsonObject f = factors[g].toObject();
        EXPECT_EQ(f["gain"].toString(), Gains[g]);
        EXPECT_NEAR(f["offset"].toDouble(), 1234, 8);
        EXPECT_NEAR(f["span"].toDouble(), 8405385.2, 25);
        // What the instrument holds now is what was reported.
        EXPECT_EQ(stored[g].toObject()["Offset"].toInt(), f["offset"].toInt());
        EXPECT_EQ(stored[g].toObject()["Span"].toInt(), f["span"].toInt());
    }

    // As found (default factors 0 / 8388608): the zero reads the offset,
    // 1234 × 1.25 V / 2^23 = 183.9 µV at 1x, and full scale reads 0.2 % high
    // plus that offset: 1.2 V × 1.002 + 183.9 µV = 1202583.9 µV.
    const QJsonArray found = doc["as_found"].toArray();
    ASSERT_EQ(found.size(), 7);
    EXPECT_NEAR(found[0].toObject()["zero"].toObject()["instrument_uV"].toDouble(), 183.9, 1.0);
    EXPECT_NEAR(found[0].toObject()["full_scale"].toObject()["instrument_uV"].toDouble(), 1202583.9,
                10);

    // As left: the instrument agrees with the meter within 5 ppm of full scale + 1 µV.
    const QJsonArray left = doc["as_left"].toArray();
    ASSERT_EQ(left.size(), 7);
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(Gains[g]);
        const QJsonObject zero = left[g].toObject()["zero"].toObject();
        const QJsonObject full = left[g].toObject()["full_scale"].toObject();
        const double tolerance = 1.0 + 5e-6 * FullScaleMicroVolts[g];
        EXPECT_NEAR(full["meter_uV"].toDouble(), FullScaleMicroVolts[g],
                    2e-5 * FullScaleMicroVolts[g]);
        EXPECT_NEAR(full["instrument_uV"].toDouble(), full["meter_uV"].toDouble(), tolerance);
        EXPECT_NEAR(zero["instrument_uV"].toDouble(), zero["meter_uV"].toDouble(), 1.0);
    }
    // The generator's output is off at the end.
    EXPECT_EQ(BenchVolts(), 0.0);

    // The certificate: named after the simulated unit (PYRALO, PY-0012345)
    // and today, in the registrations folder, as workbook, PDF and JSON.
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    const QString workbook = doc["certificate"].toString();
    EXPECT_TRUE(workbook.startsWith(dir.filePath("registrations") + "/")) << workbook.toStdString();
    EXPECT_TRUE(workbook.endsWith("PY-0012345-" + today + ".xlsx")) << workbook.toStdString();
    QFile pdf(doc["pdf"].toString());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << doc["pdf"].toString().toStdString();
    EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));
    EXPECT_TRUE(QFile::exists(doc["json"].toString()));

    // The cells as an independent reader sees them.
    QProcess reader;
    reader.start("/usr/bin/python3", {"-c",
                                      "import json, sys, openpyxl\n"
                                      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                      "print(json.dumps({c: ws[c].value for c in sys.argv[2:]}))\n",
                                      workbook, "D11", "D30", "H6", "K6", "H13", "I13", "H25",
                                      "I25", "H44", "I44", "H56", "I56", "I62"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject cells = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(cells["D11"].toString(), "PY-0012345");
    EXPECT_EQ(cells["D30"].toString(), "Jan de Tester");
    EXPECT_EQ(cells["H6"].toString(), "MY12345678");
    EXPECT_EQ(cells["K6"].toString(), "CAL-2026-042");
    // Numbers as numbers, to a tenth of a microvolt: the 1x rows of each block
    // (as found zero, as found full scale, as left zero, as left full scale)
    // and the 64x as-left full scale (row 62).
    EXPECT_NEAR(cells["I13"].toDouble(), 183.9, 1.0);
    EXPECT_NEAR(cells["H25"].toDouble(), 1200000, 24);
    EXPECT_NEAR(cells["I25"].toDouble(), 1202583.9, 10);
    EXPECT_NEAR(cells["I44"].toDouble(), 0, 1.0);
    EXPECT_NEAR(cells["I56"].toDouble(), 1200000, 24);
    EXPECT_NEAR(cells["I62"].toDouble(), 18750, 1.0);
    // Each number is the reading the run recorded, as printed on the certificate.
    const auto tenth = [](double v) { return std::round(v * 10) / 10; };
    const QJsonObject found1 = found[0].toObject(), left1 = left[0].toObject();
    EXPECT_DOUBLE_EQ(cells["H13"].toDouble(),
                     tenth(found1["zero"].toObject()["meter_uV"].toDouble()));
    EXPECT_DOUBLE_EQ(cells["I13"].toDouble(),
                     tenth(found1["zero"].toObject()["instrument_uV"].toDouble()));
    EXPECT_DOUBLE_EQ(cells["I25"].toDouble(),
                     tenth(found1["full_scale"].toObject()["instrument_uV"].toDouble()));
    EXPECT_DOUBLE_EQ(cells["H44"].toDouble(),
                     tenth(left1["zero"].toObject()["meter_uV"].toDouble()));
    EXPECT_DOUBLE_EQ(cells["I56"].toDouble(),
                     tenth(left1["full_scale"].toObject()["instrument_uV"].toDouble()));

    // The printout went through the private CUPS queue to its end.
    const QString job = doc["print_job"].toString();
    ASSERT_FALSE(job.isEmpty()) << r.out.toStdString();
    QString completed;
    for (int i = 0; i < 600 && !completed.contains("CertPDF-" + job + " "); ++i) {
        QThread::msleep(100);
        completed = cups.completedJobs();
    }
    EXPECT_TRUE(completed.contains("CertPDF-" + job + " "))
        << completed.toStdString() << cups.log();
}

// --out puts the certificate where the operator says, whatever the preferences
// hold; --new-from-factory leaves the as-received area of it empty.
TEST_F(CalibrateCli, OutFolderAndNewFromFactoryReachTheCertificate) {
    StartBench(QString(R"({"AnalogFrontEnd": {"OffsetCounts": 1234, "GainErrorPpm": 2000, "NoiseCounts": 3}})"));
    ASSERT_NO_FATAL_FAILURE(ChooseRegistrationsFolder());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("chosen")));
    StartCli({"--json", "--new-from-factory", "--out", dir.filePath("chosen")});
    const Result r = Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QString workbook = doc["certificate"].toString();
    EXPECT_TRUE(workbook.startsWith(dir.filePath("chosen") + "/")) << workbook.toStdString();
    EXPECT_TRUE(QFile::exists(workbook));
    EXPECT_TRUE(QDir(dir.filePath("registrations")).isEmpty(QDir::Files));

    QProcess reader;
    reader.start("/usr/bin/python3", {"-c",
                                      "import json, sys, openpyxl\n"
                                      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                      "print(json.dumps({c: ws[c].value for c in sys.argv[2:]}))\n",
                                      workbook, "H13", "I13", "H25", "I31", "H44", "I62"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject cells = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    for (const char* asReceived : {"H13", "I13", "H25", "I31"})
        EXPECT_TRUE(cells[asReceived].isNull()) << asReceived;
    EXPECT_NEAR(cells["H44"].toDouble(), 0, 1.0);
    EXPECT_NEAR(cells["I62"].toDouble(), 18750, 1.0);
}

struct FailureCase {
    const char* name;
    const char* unit;       // the simulated instrument's state
    QStringList meterExtra; // meter fault switches
    const char* killAfter;  // end the instrument when this progress line appears
    const char* message;    // in the CLI's standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrateCliFails : public CalibrateCli, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CalibrateCliFails, ExitsOneWithTheMessageStoresNothingAndSwitchesTheOutputOff) {
    const FailureCase& c = GetParam();
    StartBench(QString::fromLatin1(c.unit), c.meterExtra);
    StartCli();
    QString seen;
    if (c.killAfter[0]) {
        cli.setReadChannel(QProcess::StandardError);
        while (!seen.contains(QLatin1String(c.killAfter)) && cli.state() == QProcess::Running)
            if (cli.waitForReadyRead(20000))
                seen += QString::fromUtf8(cli.readAllStandardError());
        ASSERT_TRUE(seen.contains(QLatin1String(c.killAfter))) << seen.toStdString();
        instrument.kill();
        instrument.waitForFinished(5000);
    }
    Result r = Finish();
    r.err.prepend(seen);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(BenchVolts(), 0.0);
    if (!c.killAfter[0]) {
        // The instrument keeps the factors it had: offset 112 / span 8391020 at 1x.
        const QJsonArray stored = StoredFactors();
        ASSERT_EQ(stored.size(), 7);
        EXPECT_EQ(stored[0].toObject()["Offset"].toInt(), 112);
        EXPECT_EQ(stored[0].toObject()["Span"].toInt(), 8391020);
        EXPECT_EQ(stored[6].toObject()["Offset"].toInt(), 365);
        EXPECT_EQ(stored[6].toObject()["Span"].toInt(), 8384470);
    }
}

const QString Unit(const char* frontEnd, const char* extra = "") {
    return QStringLiteral("{%1, \"AnalogFrontEnd\": {%2}%3}").arg(OldFactors, frontEnd, extra);
}

const std::string RefusingUnit =
    Unit("\"OffsetCounts\": 1234", ", \"Registering\": true").toStdString();
// An offset of -900000 counts is beyond the plausible ±838861 (10 % of the span).
const std::string ImplausibleUnit = Unit("\"OffsetCounts\": -900000").toStdString();
const std::string SoundUnit = Unit("\"OffsetCounts\": 1234, \"GainErrorPpm\": 2000").toStdString();

INSTANTIATE_TEST_SUITE_P(
    Table, CalibrateCliFails,
    ::testing::Values(
        FailureCase{"RefusesCalibrationMode",
                    RefusingUnit.c_str(),
                    {},
                    "",
                    "A registration is currently active"},
        FailureCase{"ImplausibleUnit", ImplausibleUnit.c_str(), {}, "", "Gain 1x"},
        FailureCase{"SilentMeter", SoundUnit.c_str(), {"--silent"}, "", "Multimeter: "},
        FailureCase{"InstrumentLostMidRun",
                    SoundUnit.c_str(),
                    {},
                    "as found 2x zero",
                    "The connection to the instrument was lost; the calibration was aborted."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

QJsonObject Doctor(const QString& cupsServer, const QString& path) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", cupsServer);
    env.insert("PATH", path);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PYRALO_CLI_PATH), {"--json", "doctor"});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

// doctor tells whether certificates can be printed and converted: the CUPS
// scheduler answers and has printers, and LibreOffice is on the PATH.
TEST(CalibrationDoctor, NamesTheCupsSchedulerItsPrintersAndLibreOffice) {
    pyralo::testing::TPrivateCups cups;
    ASSERT_EQ(cups.problem(), "");
    QTemporaryDir empty;
    const QString systemPath = qEnvironmentVariable("PATH", "/usr/bin:/bin");

    QJsonObject d = Doctor(cups.socket(), systemPath);
    EXPECT_TRUE(d["cups"].toObject()["ok"].toBool())
        << d["cups"].toObject()["text"].toString().toStdString();
    EXPECT_TRUE(d["cups"].toObject()["text"].toString().contains("CertPDF"));
    EXPECT_TRUE(d["libreoffice"].toObject()["ok"].toBool());
    EXPECT_TRUE(d["libreoffice"].toObject()["text"].toString().contains("/soffice"));

    d = Doctor(empty.filePath("nobody.sock"), empty.path());
    EXPECT_FALSE(d["cups"].toObject()["ok"].toBool());
    EXPECT_TRUE(d["cups"].toObject()["text"].toString().contains("does not answer"))
        << d["cups"].toObject()["text"].toString().toStdString();
    EXPECT_FALSE(d["libreoffice"].toObject()["ok"].toBool());
    EXPECT_TRUE(d["libreoffice"].toObject()["text"].toString().contains("not found"));
}

// The whole calibration from the command line, on a bench of the three
// simulator programs: the generator's output reaches the instrument's input
// and the meter through the bench file. The simulated unit has a known offset
// and gain error, so the factors the run must store are known beforehand.
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "DccCheck.h"
#include "PrivateCups.h"
#include "RunDays.h"
#include "ServiceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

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

// The run's own timeline (pyralo.calibration at debug level, "category:
// message" lines among the progress). Every point must have been taken at a
// meter reading with the instrument's change window stable and at least 16
// samples counted, each of them handled after the reply to the gain change
// before it: a sample the instrument sent at the old gain never counts for the
// next point. Returns how many points were taken and what broke this.
struct TTimelineCheck {
    int Points = 0;
    QStringList Broken;
};
TTimelineCheck CheckTimeline(const QString& err) {
    static const QRegularExpression reading(
        QStringLiteral("^meter reading: instrument (\\d+) samples, (stable|not stable)$"));
    struct TReading {
        int Counted = 0;
        bool Stable = false;
        int Fresh = 0;
    };
    TTimelineCheck check;
    int fresh = 0; // samples handled since the last gain change was answered
    // A reading that comes while a step waits for the instrument is logged
    // inside that step's reading; its window line closes it first.
    std::vector<TReading> open;
    std::optional<TReading> step; // the reading whose step ran last
    for (const QString& line : err.split('\n')) {
        if (!line.startsWith(QLatin1String("pyralo.calibration: ")))
            continue;
        const QString e = line.mid(20);
        if (e.startsWith(QLatin1String("gain change to")) &&
            e.endsWith(QLatin1String("answered"))) {
            fresh = 0;
        } else if (e.startsWith(QLatin1String("sample "))) {
            ++fresh;
        } else if (const auto m = reading.match(e); m.hasMatch()) {
            open.push_back(
                {m.captured(1).toInt(), m.captured(2) == QLatin1String("stable"), fresh});
        } else if (e.startsWith(QLatin1String("meter window")) && !open.empty()) {
            if (e.contains(QLatin1String("; step ")))
                step = open.back();
            open.pop_back();
        } else if (e.startsWith(QLatin1String("point recorded: "))) {
            ++check.Points;
            if (!step || !step->Stable || step->Counted < 16 || step->Counted > step->Fresh)
                check.Broken << QStringLiteral("%1 at a reading with %2 samples counted, %3 after "
                                               "the gain change, %4")
                                    .arg(e.mid(16))
                                    .arg(step ? step->Counted : -1)
                                    .arg(step ? step->Fresh : -1)
                                    .arg(step && step->Stable ? "stable" : "not stable");
            step.reset();
        }
    }
    return check;
}

class CalibrateCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcess vg, meter, instrument, cli;
    QString transport, meterPort, device;
    QString pathFirst; // a folder searched first for programs (a stand-in LibreOffice)
    QString operatorName = "Jan de Tester";
    QString laboratory; // a [Laboratory] section for the administrator's file, or none
    bool timeline = false; // the run's debug timeline on standard error (CheckTimeline)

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
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        if (!pathFirst.isEmpty())
            env.insert("PATH", pathFirst + ":" + env.value("PATH"));
        if (timeline) {
            env.insert("QT_LOGGING_RULES", "pyralo.calibration.debug=true");
            env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
        }
        // A calibration needs the calibration level: the test build of the
        // program reads it from the test's own service file.
        const QString serviceFile = pyralo::test::WriteServiceFile(dir.path(), 1);
        if (!laboratory.isEmpty()) {
            QFile admin(serviceFile);
            EXPECT_TRUE(admin.open(QIODevice::Append));
            admin.write(laboratory.toUtf8());
        }
        pyralo::test::UseServiceFile(env, serviceFile);
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(PYRALO_CLI_TEST_SERVICE_PATH),
                  QStringList{"--port", device, "calibrate", "--meter", "127.0.0.1:" + meterPort,
                              "--operator", operatorName, "--meter-interval", "20"} +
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

    // Writes a control line to a simulator and returns the line it prints in answer.
    QString Ask(QProcess& p, const char* line) {
        p.write(QByteArray(line) + '\n');
        while (!p.canReadLine())
            if (!p.waitForReadyRead(10000))
                return QString();
        return QString::fromLocal8Bit(p.readLine()).trimmed();
    }
    // What the simulated instrument says of its calibration mode.
    QString InstrumentMode() { return Ask(instrument, "state"); }
    // The simulated generator's output: "on" or "off".
    QString GeneratorOutput() {
        const QStringList w = Ask(vg, "state").split(' ');
        const qsizetype at = w.indexOf("output");
        return at >= 0 && at + 1 < w.size() ? w[at + 1] : QString();
    }

    // Reads the CLI's standard error until text appears (or it ends).
    QString ErrUntil(const QString& text) {
        QString seen;
        cli.setReadChannel(QProcess::StandardError);
        while (!seen.contains(text) && cli.state() == QProcess::Running)
            if (cli.waitForReadyRead(20000))
                seen += QString::fromUtf8(cli.readAllStandardError());
        return seen;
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
    laboratory = "[Laboratory]\nName=Kalibrierlabor Nord\nAddress=Hafenstrasse 7, Den Haag\n"
                 "CountryCode=NL\nAccreditationCode=K 123\nLanguages=en nl\n";
    timeline = true;
    const QDate started = QDate::currentDate();
    StartCli({"--json", "--printer", "CertPDF", "--meters", meters.fileName()}, cups.socket());
    const Result r = Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const TTimelineCheck points = CheckTimeline(r.err);
    EXPECT_EQ(points.Points, 28);
    EXPECT_TRUE(points.Broken.isEmpty()) << points.Broken.join('\n').toStdString();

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
    // and the day it ran, in the registrations folder, as workbook, PDF and JSON.
    const QStringList days = pyralo::test::DaysSince(started, QStringLiteral("yyyyMMdd"));
    const QString workbook = doc["certificate"].toString();
    EXPECT_TRUE(workbook.startsWith(dir.filePath("registrations") + "/")) << workbook.toStdString();
    EXPECT_TRUE(std::any_of(days.begin(), days.end(), [&](const QString& day) {
        return workbook.endsWith("PY-0012345-" + day + ".xlsx");
    })) << workbook.toStdString();
    QFile pdf(doc["pdf"].toString());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << doc["pdf"].toString().toStdString();
    EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));
    EXPECT_TRUE(QFile::exists(doc["json"].toString()));
    // The settings give every field the DCC needs: nothing to tell the operator.
    EXPECT_FALSE(r.err.contains("digital certificate lacks")) << r.err.toStdString();

    // The digital certificate beside them: valid, and every point and factor
    // in it the number the workbook and the results file show.
    const QString dcc = doc["dcc"].toString();
    EXPECT_EQ(dcc, workbook.chopped(5) + ".dcc.xml");
    EXPECT_DCC_VALID(dcc);
    const QJsonObject dccRead = pyralo::test::ReadBackDcc(dcc, doc["json"].toString(), workbook);
    EXPECT_EQ(dccRead["mismatches"].toArray(), QJsonArray())
        << QJsonDocument(dccRead).toJson().toStdString();
    EXPECT_EQ(dccRead["checked"].toInt(), 2 * 7 * 2 * 5 + 2 * 7 * 2);
    const QJsonObject admin = dccRead["admin"].toObject();
    EXPECT_EQ(admin["lab_name"].toString(), "Kalibrierlabor Nord");
    EXPECT_EQ(admin["country"].toString(), "NL");
    EXPECT_EQ(admin["operator"].toString(), "Jan de Tester");
    EXPECT_EQ(admin["device"].toString(), "PYRALO");
    EXPECT_EQ(admin["meter_serial"].toString(), "MY12345678");
    EXPECT_TRUE(pyralo::test::DaysSince(started, Qt::ISODate).contains(admin["begin"].toString()))
        << admin["begin"].toString().toStdString();

    // The PDF is PDF/A-2b with every font embedded (poppler's reading).
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString meta = run("pdfinfo", {"-meta", doc["pdf"].toString()});
    EXPECT_TRUE(meta.contains(QRegularExpression("pdfaid:part(>|=\")2"))) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QRegularExpression("pdfaid:conformance(>|=\")B")))
        << meta.toStdString();
    const QStringList fonts =
        run("pdffonts", {doc["pdf"].toString()}).split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(fonts.size(), 2) << fonts.join('\n').toStdString(); // two heading lines, then fonts
    const qsizetype embColumn = fonts[0].indexOf("emb");
    for (const QString& font : fonts.mid(2))
        EXPECT_EQ(font.mid(embColumn, 3), "yes") << font.toStdString();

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
    const QString completed = cups.waitForCompletedJob(job);
    EXPECT_TRUE(completed.contains("CertPDF-" + job + " "))
        << completed.toStdString() << cups.log();

    // The station records hold the run, as Python's sqlite3 reads them.
    QProcess records;
    records.start("/usr/bin/python3", {PYRALO_TEST_TOOLS "/read_records.py",
                                       dir.filePath("data/PYRALO2/records.sqlite")});
    ASSERT_TRUE(records.waitForFinished(30000));
    const QJsonArray events =
        QJsonDocument::fromJson(records.readAllStandardOutput()).object()["events"].toArray();
    ASSERT_EQ(events.size(), 1) << records.readAllStandardError().toStdString();
    const QJsonObject recorded = events[0].toObject();
    EXPECT_EQ(recorded["kind"].toString(), "calibration");
    EXPECT_EQ(recorded["serial"].toString(), "PY-0012345");
    const QJsonObject p = recorded["payload"].toObject();
    EXPECT_EQ(p["Operator"].toString(), "Jan de Tester");
    EXPECT_EQ(p["MeterSerial"].toString(), "MY12345678");
    EXPECT_EQ(p["MeterCalibration"].toString(), "CAL-2026-042");
    EXPECT_EQ(p["Result"].toString(), "completed");
    EXPECT_EQ(p["FactorsAsLeft"].toArray()[0].toObject()["Offset"].toInt(),
              factors[0].toObject()["offset"].toInt());
    EXPECT_EQ(p["FactorsAsFound"].toArray()[6].toObject()["Span"].toInt(), 8388608);
    EXPECT_EQ(
        p["PointsAsFound"].toArray()[0].toObject()["Zero"].toObject()["Instrument_uV"].toDouble(),
        found[0].toObject()["zero"].toObject()["instrument_uV"].toDouble());
    // Every certificate file the run wrote, the digital certificate too.
    const QJsonArray files = p["Files"].toArray();
    const QStringList written{workbook, doc["pdf"].toString(), doc["json"].toString(),
                              doc["dcc"].toString()};
    ASSERT_EQ(files.size(), written.size());
    for (int i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].toStdString());
        EXPECT_EQ(files[i].toObject()["File"].toString(), written[i]);
        QFile kept(written[i]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(
            files[i].toObject()["Sha256"].toString(),
            QString::fromLatin1(
                QCryptographicHash::hash(kept.readAll(), QCryptographicHash::Sha256).toHex()));
    }
}

// --out puts the certificate where the operator says, whatever the preferences
// hold; --new-from-factory leaves the as-received area of it empty.
TEST_F(CalibrateCli, OutFolderAndNewFromFactoryReachTheCertificate) {
    StartBench(QString(
        R"({"AnalogFrontEnd": {"OffsetCounts": 1234, "GainErrorPpm": 2000, "NoiseCounts": 3}})"));
    ASSERT_NO_FATAL_FAILURE(ChooseRegistrationsFolder());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("chosen")));
    // A name that would break XML pasted into it; no laboratory settings.
    operatorName = "<&\"'>]]>";
    StartCli({"--json", "--new-from-factory", "--out", dir.filePath("chosen")});
    const Result r = Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QString workbook = doc["certificate"].toString();
    // The DCC is written with what is known; the operator is told what the
    // administrator must add.
    const QString dcc = doc["dcc"].toString();
    EXPECT_TRUE(dcc.startsWith(dir.filePath("chosen") + "/")) << dcc.toStdString();
    EXPECT_DCC_VALID(dcc);
    const QJsonObject dccRead = pyralo::test::ReadBackDcc(dcc, doc["json"].toString(), workbook);
    EXPECT_EQ(dccRead["mismatches"].toArray(), QJsonArray())
        << QJsonDocument(dccRead).toJson().toStdString();
    EXPECT_EQ(dccRead["admin"].toObject()["operator"].toString(), operatorName);
    EXPECT_TRUE(r.err.contains("The digital certificate lacks the laboratory's name, address, "
                               "country code, accreditation code, languages"))
        << r.err.toStdString();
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

// A certificate that fails (here LibreOffice) loses nothing: the results file
// is kept, the message names it, and `certificate` makes the certificate from
// it afterwards without calibrating again.
TEST_F(CalibrateCli, AFailedCertificateKeepsTheResultsAndIsMadeAgainFromThem) {
    pyralo::testing::TPrivateCups cups;
    ASSERT_EQ(cups.problem(), "");
    StartBench(QString(
        R"({"AnalogFrontEnd": {"OffsetCounts": 1234, "GainErrorPpm": 2000, "NoiseCounts": 3}})"));
    const QString certs = dir.filePath("certs");
    ASSERT_TRUE(QDir().mkpath(certs));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
    QFile fake(dir.filePath("bin/soffice"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho 'Error: no export filter' >&2\nexit 3\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    pathFirst = dir.filePath("bin");
    StartCli({"--json", "--out", certs});
    const Result r = Finish();
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QString json = doc["json"].toString();
    ASSERT_TRUE(json.startsWith(certs + "/PY-PY-0012345-")) << r.out.toStdString();
    const QString base = QFileInfo(json).completeBaseName();
    EXPECT_EQ(doc["certificate"].toString(), certs + "/" + base + ".xlsx");
    EXPECT_TRUE(doc["pdf"].isNull());
    EXPECT_TRUE(r.err.contains("The factors are stored, but the certificate failed: LibreOffice "
                               "failed to make the PDF: exit code 3. Error: no export filter "
                               "(the results are kept in \"" +
                               json + "\")\nMake it again with: pyralo2-cli certificate " + json +
                               "\n"))
        << r.err.toStdString();
    EXPECT_EQ(QDir(certs).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{base + ".dcc.xml", base + ".json", base + ".xlsx"}));
    EXPECT_EQ(doc["dcc"].toString(), certs + "/" + base + ".dcc.xml");

    // Later, with LibreOffice there: the same certificate, printed.
    QProcess again;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", cups.socket());
    again.setProcessEnvironment(env);
    again.start(QStringLiteral(PYRALO_CLI_PATH),
                {"--json", "certificate", json, "--printer", "CertPDF"});
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    const QJsonObject made = QJsonDocument::fromJson(again.readAllStandardOutput()).object();
    EXPECT_EQ(made["certificate"].toString(), certs + "/" + base + ".xlsx");
    EXPECT_EQ(made["dcc"].toString(), certs + "/" + base + ".dcc.xml");
    EXPECT_DCC_VALID(made["dcc"].toString());
    QFile pdf(made["pdf"].toString());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << made["pdf"].toString().toStdString();
    EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));

    // The workbook shows the readings of the run, as its results file holds them.
    QFile results(json);
    ASSERT_TRUE(results.open(QIODevice::ReadOnly));
    const QJsonObject kept = QJsonDocument::fromJson(results.readAll()).object();
    QProcess reader;
    reader.start("/usr/bin/python3", {"-c",
                                      "import json, sys, openpyxl\n"
                                      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                      "print(json.dumps({c: ws[c].value for c in sys.argv[2:]}))\n",
                                      made["certificate"].toString(), "D30", "I25", "I62"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QJsonObject cells = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(cells["D30"].toString(), "Jan de Tester");
    const auto tenth = [](double v) { return std::round(v * 10) / 10; };
    EXPECT_DOUBLE_EQ(cells["I25"].toDouble(),
                     tenth(kept["as_found"][0]["full_scale"]["instrument_uV"].toDouble()));
    EXPECT_DOUBLE_EQ(cells["I62"].toDouble(),
                     tenth(kept["as_left"][6]["full_scale"]["instrument_uV"].toDouble()));

    const QString job = QString::number(made["print_job"].toInt());
    const QString completed = cups.waitForCompletedJob(job);
    EXPECT_TRUE(completed.contains("CertPDF-" + job + " "))
        << completed.toStdString() << cups.log();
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
        EXPECT_EQ(InstrumentMode(), "calibration-mode off");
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

// The generator fails in the middle of a run, once its output is on at 1.2 V
// (the simulator's faults wait for that): the set-up of the next point fails at
// each try. The run must end after a few tries, naming the step and the
// generator's error, with the instrument out of calibration mode and its
// factors as they were; where the generator still answers (the faults of its
// converter side), with its output off.
struct GeneratorFault {
    const char* name;
    std::vector<const char*> control; // lines for pyralo-vg-sim
    const char* error;                // the generator's error in the final message
    bool switchable;                  // the output switch still answers
};

void PrintTo(const GeneratorFault& c, std::ostream* os) {
    *os << c.name;
}

class CalibrateCliGeneratorFails : public CalibrateCli,
                                   public ::testing::WithParamInterface<GeneratorFault> {};

TEST_P(CalibrateCliGeneratorFails, EndsAfterThreeTriesNamingTheStepAndLeavesTheBenchSafe) {
    const GeneratorFault& c = GetParam();
    StartBench(Unit("\"OffsetCounts\": 1234, \"GainErrorPpm\": 2000"));
    vg.write("after-on on\n");
    for (const char* line : c.control)
        vg.write(QByteArray(line) + '\n');
    // The answer to "state" comes after the lines before it were applied.
    ASSERT_TRUE(Ask(vg, "state").startsWith("mode "));
    StartCli();
    const QString seen = ErrUntil("Waiting for the generator (output on)");
    Result r = Finish();
    r.err.prepend(seen);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    // The step whose set-up failed: the 1x full-scale point, recorded at 1.2 V.
    EXPECT_TRUE(r.err.contains("Step 8 of 28: as found, full scale at 1x (1200 mV, output on) "
                               "failed 3 times: " +
                               QString::fromLatin1(c.error)))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Nothing was stored; the instrument keeps its previous factors."))
        << r.err.toStdString();
    // Never tried more often than that.
    EXPECT_EQ(r.err.count("(retried at the next stable reading)"), 2) << r.err.toStdString();
    if (c.switchable) {
        EXPECT_EQ(GeneratorOutput(), "off");
        EXPECT_EQ(BenchVolts(), 0.0);
    } else {
        // The generator answers nothing: the operator is told it may still be on.
        EXPECT_TRUE(r.err.contains("The generator's output could not be switched off: "))
            << r.err.toStdString();
    }
    EXPECT_EQ(InstrumentMode(), "calibration-mode off");
    const QJsonArray stored = StoredFactors();
    ASSERT_EQ(stored.size(), 7);
    EXPECT_EQ(stored[0].toObject()["Offset"].toInt(), 112);
    EXPECT_EQ(stored[0].toObject()["Span"].toInt(), 8391020);
    EXPECT_EQ(stored[6].toObject()["Span"].toInt(), 8384470);
}

// The error codes are the bridge library's: -204 the SPI bus is taken, -205 an
// SPI time-out (busy for ever), -110 no answer, -201 a wrong echo, -111 a short
// report or a broken connection, -101 no such device. The first try fails on
// the amplitude word; the later ones reopen the bridge, whose set-up fails.
INSTANTIATE_TEST_SUITE_P(
    Table, CalibrateCliGeneratorFails,
    ::testing::Values(
        GeneratorFault{
            "ErrorStatus", {"fail 42 F7"}, "SPI setup of Voltage Generator failed: -204", true},
        GeneratorFault{
            "BusyForEver", {"busy forever"}, "SPI setup of Voltage Generator failed: -205", true},
        GeneratorFault{"SilentConverter",
                       {"only 42", "silent on"},
                       "SPI setup of Voltage Generator failed: -110",
                       true},
        GeneratorFault{"WrongEcho",
                       {"only 42", "echo on"},
                       "SPI setup of Voltage Generator failed: -201",
                       true},
        GeneratorFault{"ShortReports",
                       {"only 42", "short on"},
                       "SPI setup of Voltage Generator failed: -111",
                       true},
        GeneratorFault{
            "Silent", {"silent on"}, "Get setup of Voltage Generator GPIO failed: -110", false},
        GeneratorFault{
            "SocketGone", {"drop on"}, "Get setup of Voltage Generator GPIO failed: -111", false},
        GeneratorFault{"Unplugged",
                       {"vanish on"},
                       "Failed to open connection to Voltage Generator: -101",
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C, SIGTERM and SIGHUP in the middle of a run, with the output on at
// 1.2 V: the run ends the way every ending does, then the program exits with
// 128 + the signal's number.
class CalibrateCliSignals : public CalibrateCli,
                            public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(CalibrateCliSignals, EndTheRunSafelyAndExitWithTheSignalsStatus) {
    const auto [signal, status] = GetParam();
    StartBench(Unit("\"OffsetCounts\": 1234, \"GainErrorPpm\": 2000"));
    StartCli();
    QString seen = ErrUntil("as found 64x zero");
    ASSERT_TRUE(seen.contains("as found 64x zero")) << seen.toStdString();
    for (int i = 0; i < 200 && GeneratorOutput() != "on"; ++i)
        QThread::msleep(20);
    ASSERT_EQ(GeneratorOutput(), "on");
    ASSERT_EQ(InstrumentMode(), "calibration-mode on");
    ::kill(static_cast<pid_t>(cli.processId()), signal);
    Result r = Finish();
    r.err.prepend(seen);
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Stopped by %1; the calibration was aborted.")
                                   .arg(signal == SIGINT    ? "SIGINT"
                                        : signal == SIGTERM ? "SIGTERM"
                                                            : "SIGHUP")))
        << r.err.toStdString();
    EXPECT_EQ(GeneratorOutput(), "off");
    EXPECT_EQ(BenchVolts(), 0.0);
    EXPECT_EQ(InstrumentMode(), "calibration-mode off");
    const QJsonArray stored = StoredFactors();
    ASSERT_EQ(stored.size(), 7);
    EXPECT_EQ(stored[0].toObject()["Offset"].toInt(), 112);
    EXPECT_EQ(stored[0].toObject()["Span"].toInt(), 8391020);
}

INSTANTIATE_TEST_SUITE_P(Table, CalibrateCliSignals,
                         ::testing::Values(std::pair{SIGINT, 130}, std::pair{SIGTERM, 143},
                                           std::pair{SIGHUP, 129}),
                         [](const auto& info) {
                             return std::string(info.param.first == SIGINT    ? "SIGINT"
                                                : info.param.first == SIGTERM ? "SIGTERM"
                                                                              : "SIGHUP");
                         });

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

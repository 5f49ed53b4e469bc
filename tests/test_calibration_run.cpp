// The run driver the window uses, in-process over the real instrument link (to
// the simulated instrument as its own process) and the real generator module
// (to the simulated generator): what the operator is told, one record per
// point, the certificate retried from memory, and an abort or a lost link
// leaving the output off and the instrument out of calibration mode.
#include "BenchVoltage.h"
#include "CalibrationRun.h"
#include "dmComms.h"
#include "dmVG.h"
#include "HidDevices.h"
#include "SimProcess.h"
#include "SimulatedGenerator.h"
#include "VGWords.h"
#include "WaitFor.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

using namespace pyralo;
using pyralo::test::WaitFor;

namespace {

// A certificate maker that fails the first time, as a missing template would.
class TFlakyCertificate : public ICalibrationCertificate {
public:
    int Calls = 0;
    std::vector<TCalibrationRecord> Seen;
    TCertificateFiles make(const TCalibrationRecord& record) override {
        Seen.push_back(record);
        if (++Calls == 1)
            throw std::runtime_error("Certificate template missing: /nowhere/template.xlsx");
        TCertificateFiles files;
        files.Workbook = "cert.xlsx";
        files.Pdf = "cert.pdf";
        files.Json = "cert.json";
        files.PrintJob = "7";
        return files;
    }
};

class CalibrationRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TBenchVoltage> bench = std::make_shared<TBenchVoltage>(dir.filePath("bench"));
    TSimulatedGenerator generator{bench};
    std::unique_ptr<test::TSimProcess> instrument;
    TCommsData link;
    std::unique_ptr<TVGData> vg;
    std::unique_ptr<TCalibrationRun> run;
    QTimer meter; // stands in for the meter: reads the bench, noise-free
    TFlakyCertificate certificate;

    std::vector<std::pair<TRunEnd, QString>> ends;
    std::map<std::tuple<int, int, bool>, int> recorded;
    QStringList waits;
    QStringList certificateFailures;
    int samples = 0;
    int stored = 0;

    void SetUp() override {
        generator.Start(dir.filePath("vg"));
        const QString unit = test::WriteTempFile(
            "unit.json",
            R"({"AnalogFrontEnd": {"OffsetCounts": 1234, "GainErrorPpm": 2000, "NoiseCounts": 3}})");
        instrument = std::make_unique<test::TSimProcess>(
            QStringList{"--state", unit, "--cal-rate", "200", "--bench-file", bench->File()});
        link.SetPortName(instrument->devicePath());
        link.Connect();
        ASSERT_TRUE(link.Connected());
        const QString spec = "unix:" + dir.filePath("vg");
        vg = std::make_unique<TVGData>(spec,
                                       MakeHidEnumeratorFor(spec, VG_VENDOR_ID, VG_PRODUCT_ID));
        vg->SetInitDelay(20);
        vg->FindVG();
        ASSERT_TRUE(vg->Open());

        run = std::make_unique<TCalibrationRun>(link, *vg);
        run->setCertificateMaker(&certificate);
        link.OnCommsDatablock = [this](TCommsData*, TBlockBuffer& b, int n) {
            run->handleDatablock(b.data(), n);
        };
        QObject::connect(run.get(), &TCalibrationRun::finished,
                         [this](TRunEnd e, const QString& m) { ends.emplace_back(e, m); });
        QObject::connect(run.get(), &TCalibrationRun::pointRecorded,
                         [this](TCalibrationCycle c, TPGA g, bool zero, const TCalibrationPoint&) {
                             ++recorded[{int(c), int(g), zero}];
                         });
        QObject::connect(run.get(), &TCalibrationRun::waitingChanged,
                         [this](const QString& t) { waits << t; });
        QObject::connect(run.get(), &TCalibrationRun::certificateFailed,
                         [this](const QString& m) { certificateFailures << m; });
        QObject::connect(run.get(), &TCalibrationRun::sampleTaken, [this] { ++samples; });
        QObject::connect(run.get(), &TCalibrationRun::factorsStored, [this] { ++stored; });
        meter.setInterval(20);
        QObject::connect(&meter, &QTimer::timeout,
                         [this] { run->meterReading(bench->Get() * 1000.0); });
        meter.start();
    }
    void TearDown() override {
        meter.stop();
        link.OnCommsDatablock = nullptr;
        run.reset();
    }

    TCalibrationSetup Start() {
        TCalibrationSetup s;
        s.Operator = "Jan de Tester";
        s.Meter = {"meter1.lab", "MY1", "CAL-1", 5024};
        return s;
    }
};

TEST_F(CalibrationRun, RecordsEachPointOnceTellsWhatItWaitsForAndRetriesTheCertificateFromMemory) {
    ASSERT_EQ(run->start(Start()), "");
    EXPECT_EQ(run->start(Start()), "A calibration is running.");
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }, 120000));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, TRunEnd::Succeeded) << ends[0].second.toStdString();

    // Every one of the 2 × 7 × 2 points exactly once.
    EXPECT_EQ(recorded.size(), 28u);
    for (const auto& [point, times] : recorded)
        EXPECT_EQ(times, 1);
    EXPECT_EQ(stored, 1);
    // What the operator saw: the point with the instrument's and the meter's
    // state, and the generator while it was set.
    EXPECT_TRUE(waits.contains(
                    "As found, zero at 1x: waiting for instrument samples (0 of 16) and a stable "
                    "multimeter reading") ||
                waits.contains("As found, zero at 1x: waiting for instrument samples (0 of 16)"))
        << waits.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(waits.begin(), waits.end(), [](const QString& w) {
        return w.startsWith("As left, full scale at 64x: waiting for");
    }));
    EXPECT_TRUE(waits.contains("Waiting for the generator (1.2 V)"));
    EXPECT_TRUE(waits.contains("Waiting for the generator (output on)"));
    EXPECT_EQ(waits.last(), "");

    // The certificate failed once; the operator was told, and a retry makes it
    // from the same record, naming the meter chosen at the start.
    ASSERT_EQ(certificateFailures,
              QStringList{"Certificate template missing: /nowhere/template.xlsx"});
    const TCertificateFiles files = run->retryCertificate();
    EXPECT_EQ(files.Workbook, "cert.xlsx");
    ASSERT_EQ(certificate.Seen.size(), 2u);
    for (const TCalibrationRecord& r : certificate.Seen) {
        EXPECT_EQ(r.Meter.SerialNumber, "MY1");
        EXPECT_EQ(r.Meter.CalibrationDocument, "CAL-1");
        EXPECT_EQ(r.Operator, "Jan de Tester");
        EXPECT_EQ(r.FactorsAsLeft.Calibrations[0].Offset,
                  certificate.Seen[0].FactorsAsLeft.Calibrations[0].Offset);
    }
    // Offset 1234 ± noise, span 8388608 × 1.002 = 8405385 (see the command-line test).
    EXPECT_NEAR(certificate.Seen[0].FactorsAsLeft.Calibrations[3].Offset, 1234, 8);
    EXPECT_NEAR(certificate.Seen[0].FactorsAsLeft.Calibrations[3].Span, 8405385, 25);
    // The default factors were found: as found 0 / 8388608.
    EXPECT_EQ(certificate.Seen[0].FactorsAsFound.Calibrations[3].Span, 8388608);
    EXPECT_FALSE(generator.Converter().OutputOn);
}

// The operator's abort and a lost link both end the run: generator output off;
// with the instrument still there, its calibration mode off (no more samples).
TEST_F(CalibrationRun, AbortAndLostLinkSwitchTheOutputOffAndTellTheOperator) {
    struct Case {
        const char* name;
        bool loseLink;
        const char* message;
    };
    for (const Case& c :
         {Case{"abort", false, "The calibration was aborted."},
          Case{"link lost", true,
               "The connection to the instrument was lost; the calibration was aborted."}}) {
        SCOPED_TRACE(c.name);
        ends.clear();
        ASSERT_EQ(run->start(Start()), "");
        // Wait until the full-scale points run with the output on.
        ASSERT_TRUE(WaitFor([&] { return generator.Converter().OutputOn; }, 60000));
        if (c.loseLink) {
            instrument->kill();
            run->linkLost();
        } else {
            run->abort();
        }
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].first, TRunEnd::Aborted);
        EXPECT_TRUE(ends[0].second.startsWith(c.message)) << ends[0].second.toStdString();
        EXPECT_FALSE(run->running());
        EXPECT_FALSE(generator.Converter().OutputOn);
        if (!c.loseLink) {
            // Out of calibration mode: the instrument sends no more samples.
            test::RunEventsFor(200);
            const int before = samples;
            test::RunEventsFor(300);
            EXPECT_EQ(samples, before);
        }
    }
    EXPECT_EQ(certificate.Calls, 0);
}

// A generator that fails once the new factors are stored: the run ends after
// three tries, naming the step, with the output off (the switch still answers)
// and the instrument out of calibration mode; the operator is told that the
// new factors are kept and that there is no certificate.
TEST_F(CalibrationRun, AGeneratorFailingAfterTheFactorsAreStoredEndsTheRunKeepingThem) {
    QObject::connect(run.get(), &TCalibrationRun::factorsStored, [this] {
        TGeneratorFaults f;
        f.FailCommand[0x42] = 0xF7; // every SPI transfer: the bus is taken
        f.AfterOutputOn = true;
        generator.SetFaults(f);
    });
    ASSERT_EQ(run->start(Start()), "");
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }, 120000));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, TRunEnd::Failed);
    const QString& m = ends[0].second;
    EXPECT_TRUE(m.startsWith("Step 22 of 28: as left, full scale at 1x (1200 mV, output on) failed "
                             "3 times: SPI setup of Voltage Generator failed: -204"))
        << m.toStdString();
    EXPECT_TRUE(
        m.endsWith("The new factors are stored in the instrument; no certificate was made."))
        << m.toStdString();
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(certificate.Calls, 0);
    EXPECT_FALSE(run->running());
    EXPECT_FALSE(generator.Converter().OutputOn);
    EXPECT_EQ(bench->Get(), 0.0);
    // Out of calibration mode: the instrument sends no more samples.
    test::RunEventsFor(200);
    const int before = samples;
    test::RunEventsFor(300);
    EXPECT_EQ(samples, before);
    // The record keeps what was stored, for whoever looks at it afterwards.
    EXPECT_NEAR(run->record().FactorsAsLeft.Calibrations[0].Offset, 1234, 8);
}

// Stable readings that stop coming after a failed step cannot keep the run
// waiting with the output on: the step is given a bounded time.
TEST_F(CalibrationRun, AStepStillFailingAfterItsTimeEndsTheRun) {
    run->setStepRetryWindow(500);
    TGeneratorFaults f;
    f.FailCommand[0x42] = 0xF7;
    f.AfterOutputOn = true;
    generator.SetFaults(f);
    QObject::connect(run.get(), &TCalibrationRun::stepFailed, [this] { meter.stop(); });
    ASSERT_EQ(run->start(Start()), "");
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }, 60000));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, TRunEnd::Failed);
    EXPECT_TRUE(ends[0].second.startsWith(
        "Step 8 of 28: as found, full scale at 1x (1200 mV, output on) still failed after 0.5 s: "
        "Set amplitude of Voltage Generator failed: -204"))
        << ends[0].second.toStdString();
    EXPECT_TRUE(
        ends[0].second.endsWith("Nothing was stored; the instrument keeps its previous factors."));
    EXPECT_EQ(stored, 0);
    EXPECT_FALSE(generator.Converter().OutputOn);
}

} // namespace

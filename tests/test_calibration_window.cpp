// The calibration on the CALIBRATION page, offscreen, with real mouse and key
// events against the simulated instrument, meter and generator: a whole
// two-cycle calibration started from the page, the correction buttons, the
// results window, and the end of a calibration when the link or the window goes.
#include "AgilentHandler.h"
#include "CalibrationPage.h"
#include "CalibrationPanels.h"
#include "CalibrationWindowFixture.h"
#include "CalibrationWindowFlow.h"
#include "DccCheck.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "dmGlobalData.h"
#include "dmVG.h"
#include "FakeUserDialogs.h"
#include "fraResults.h"
#include "frmCalibrationResults.h"
#include "frmMain.h"
#include "frmSetup.h"
#include "FTDI_VCOM.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "PrivateCups.h"
#include "RunDays.h"
#include "ServiceFile.h"
#include "SimulatedGenerator.h"
#include "SimulatedInstrument.h"
#include "SimulatedMeter.h"
#include "StationRecords.h"
#include "VGWords.h"
#include "WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <qcustomplot.h>
#include <QDate>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace pyralo;
using namespace pyralo::test;

using CalibrationWindow = CalibrationWindowFixture;

TEST_F(CalibrationWindow, NewCalibrationNeedsMeterOperatorAndPrinter) {
    OpenCalibrationPage();
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    EXPECT_FALSE(Enabled("btnNewCalibration"));
    EXPECT_FALSE(Enabled("btnAbortCalibration"));
    auto* printers = Control<QComboBox>("cmbPrinters");
    EXPECT_EQ(printers->count(), 2);
    EXPECT_EQ(printers->currentIndex(), -1) << "nothing is chosen for the operator";

    PlugGeneratorAndConnectMeter();
    EXPECT_FALSE(Enabled("btnNewCalibration")) << "no operator, no printer";
    auto* name = Control<QLineEdit>("leOperatorName");
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(Enabled("btnNewCalibration")) << "blanks are no name";
    QTest::keyClicks(name, QStringLiteral("Ann"));
    EXPECT_FALSE(Enabled("btnNewCalibration")) << "no printer";
    printers->setFocus();
    QTest::keyClick(printers, Qt::Key_Down);
    EXPECT_TRUE(Enabled("btnNewCalibration"));

    Click("btnDisconnectAgilent");
    EXPECT_TRUE(WaitFor([this] { return !Enabled("btnNewCalibration"); }))
        << "the meter went offline";
}

TEST_F(CalibrationWindow, AWholeCalibrationFromThePage) {
    OpenCalibrationPage();
    PlugGeneratorAndConnectMeter();
    NameOperatorAndPrinter();
    Control<QCheckBox>("NewFromFactoryCheckBox")->setFocus();
    QTest::keyClick(Control<QCheckBox>("NewFromFactoryCheckBox"), Qt::Key_Space);
    ASSERT_TRUE(Enabled("btnNewCalibration"));
    Click("btnNewCalibration");

    // The results are a pane of the page, never a window over the step and the
    // readings, which are in view while it runs.
    auto& results = form->CalibrationFlow().ResultsForm();
    EXPECT_FALSE(results.isWindow());
    EXPECT_TRUE(form->tsCalibratePyralo->isAncestorOf(&results));
    EXPECT_TRUE(Control("stCalibrationStatus")->isVisible());
    EXPECT_TRUE(Control("ReadingsPanel")->isVisible());
    ASSERT_TRUE(form->CalibrationFlow().Running())
        << dialogs->Informations.join('\n').toStdString();
    EXPECT_TRUE(Caption("stCalibrationStatus").startsWith("Step 1 of 28: as found, zero at 1x"))
        << Caption("stCalibrationStatus").toStdString();
    EXPECT_FALSE(Caption("lblWaitingFor").isEmpty());
    // While it runs: no second start, no corrections, the operator's choices fixed.
    for (const char* name :
         {"btnNewCalibration", "Button1", "Button2", "Button3", "leOperatorName", "cmbPrinters"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(Enabled("btnAbortCalibration"));
    // The factors as found (the instrument's defaults) are in the grid.
    EXPECT_EQ(Factor(1, 2), "0");
    EXPECT_EQ(Factor(7, 3), "8388608");

    // The readings reach the page while it runs.
    ASSERT_TRUE(WaitFor([this] { return Caption("lblPyraloRawCounts").startsWith("Counts:"); }));
    EXPECT_TRUE(WaitFor(
        [this] { return Caption("stCalibrationStatus").startsWith("Step 8 of 28"); }, 60000))
        << Caption("stCalibrationStatus").toStdString() << " / "
        << Caption("lblWaitingFor").toStdString();
    EXPECT_FALSE(Frame("frZeroBefore")->Cell(7, 1).isEmpty())
        << "the zero points of all gains are recorded";
    EXPECT_TRUE(Frame("frFullScaleBefore")->Cell(1, 1).isEmpty());

    ASSERT_TRUE(WaitFor([this] { return !form->CalibrationFlow().Running(); }, 120000))
        << Caption("stCalibrationStatus").toStdString() << " / "
        << Caption("lblWaitingFor").toStdString();
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    EXPECT_TRUE(dialogs->Warnings.isEmpty()) << dialogs->Warnings.join('\n').toStdString();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();

    // The instrument holds what this unit needs: offset 1234 counts (its counts
    // at 0 V) and span = its counts at 25/24 of full scale, 0.2 % above the
    // nominal 8388608: 8388608 * 1.002 = 8405385.2; within the simulated noise
    // (3 counts at zero; at full scale 3 counts in 8.4 million move the span by ~3).
    const TCalibrationSettings& stored = sim->state().Calibration;
    for (size_t g = 0; g < PGACount; ++g) {
        SCOPED_TRACE(g);
        EXPECT_NEAR(stored.Calibrations[g].Offset, 1234, 3);
        EXPECT_NEAR(stored.Calibrations[g].Span, 8405385, 8);
        // The grid shows what was stored.
        EXPECT_EQ(Factor(int(g) + 1, 2), QString::number(stored.Calibrations[g].Offset));
        EXPECT_EQ(Factor(int(g) + 1, 3), QString::number(stored.Calibrations[g].Span));
    }
    EXPECT_FALSE(sim->calibrationModeOn());
    EXPECT_FALSE(generator.Converter().OutputOn);

    // All four grids filled, row by row; after adjustment the full-scale error
    // is small: the reference 1200000 µV at 1x, well under 0.01 %.
    for (const char* name :
         {"frZeroBefore", "frFullScaleBefore", "frZeroAfter", "frFullScaleAfter"})
        for (int row = 1; row <= 7; ++row)
            EXPECT_FALSE(Frame(name)->Cell(row, 1).isEmpty()) << name << " row " << row;
    EXPECT_TRUE(Frame("frZeroAfter")->Cell(1, 4).isEmpty()) << "zero grids have no percentage";
    const double asLeftReference = Frame("frFullScaleAfter")->Cell(1, 1).toDouble();
    EXPECT_NEAR(asLeftReference, 1200000, 100);
    EXPECT_LT(Frame("frFullScaleAfter")->Cell(1, 4).toDouble(), 0.01);
    // As received, the unit read 0.2 % high at full scale.
    EXPECT_NEAR(Frame("frFullScaleBefore")->Cell(1, 4).toDouble(), 0.2, 0.02);

    // The certificate was made once, from what the calibration recorded.
    ASSERT_EQ(certificate->Records.size(), 1);
    const TCalibrationRecord& record = certificate->Records.first();
    EXPECT_EQ(record.Operator, "A. Tester");
    EXPECT_EQ(record.Printer, "Lab-Printer");
    EXPECT_TRUE(record.NewFromFactory);
    EXPECT_EQ(record.Meter.SerialNumber, "MY-SIM-1");
    EXPECT_EQ(record.Meter.CalibrationDocument, "CAL-2024-17");
    EXPECT_EQ(record.FactorsAsLeft.Calibrations[3].Span, stored.Calibrations[3].Span);
    EXPECT_NEAR(record.AsLeft[0].FullScale.AgilentVoltage, asLeftReference, 0.1);
    EXPECT_TRUE(Caption("lblCertificate").contains("/certs/PY-1.pdf"))
        << Caption("lblCertificate").toStdString();
    EXPECT_FALSE(Control("btnRetryCertificate")->isVisible());

    // Ready for the next one, the results in front.
    EXPECT_TRUE(Enabled("btnNewCalibration"));
    EXPECT_TRUE(Enabled("Button2"));
    EXPECT_TRUE(results.isVisible());
}

// Starts a calibration and waits until it measures.
#define START_CALIBRATION()                                                                        \
    do {                                                                                           \
        OpenCalibrationPage();                                                                     \
        PlugGeneratorAndConnectMeter();                                                            \
        NameOperatorAndPrinter();                                                                  \
        Click("btnNewCalibration");                                                                \
        ASSERT_TRUE(form->CalibrationFlow().Running())                                             \
            << dialogs->Informations.join('\n').toStdString();                                     \
        ASSERT_TRUE(sim->calibrationModeOn());                                                     \
    } while (0)

TEST_F(CalibrationWindow, AbortAsksThenEndsItAndTellsWhy) {
    TTestStationRecords records;
    START_CALIBRATION();
    ASSERT_TRUE(
        WaitFor([this] { return Caption("stCalibrationStatus").startsWith("Step 8"); }, 60000));
    ASSERT_TRUE(WaitFor([this] { return generator.Converter().OutputOn; }));
    ASSERT_TRUE(WaitFor([this] { return Caption("lblPyraloRawCounts").startsWith("Counts:"); }));

    // The operator thinks again: it runs on.
    dialogs->Answer = TAnswer::No;
    Click("btnAbortCalibration");
    EXPECT_EQ(dialogs->Questions, QStringList{AbortCalibrationQuestion});
    EXPECT_TRUE(form->CalibrationFlow().Running());
    EXPECT_TRUE(generator.Converter().OutputOn);

    dialogs->Answer = TAnswer::Yes;
    Click("btnAbortCalibration");
    EXPECT_EQ(dialogs->Questions.size(), 2);
    EXPECT_FALSE(form->CalibrationFlow().Running());
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    EXPECT_TRUE(WaitFor([this] { return !generator.Converter().OutputOn; }));
    EXPECT_FALSE(sim->calibrationModeOn());
    EXPECT_EQ(dialogs->Warnings.size(), 1);
    EXPECT_TRUE(certificate->Records.isEmpty());
    // The instrument keeps the factors it had.
    EXPECT_EQ(sim->state().Calibration.Calibrations[0].Span, 8388608);
    EXPECT_TRUE(Enabled("btnNewCalibration"));
    // Nothing left looking live: no reading, no green, empty bars and chart.
    for (const char* name : {"lblPyraloRawCounts", "lblPyraloCalibrateduV", "lblChange"}) {
        EXPECT_EQ(Caption(name), "--") << name;
        EXPECT_FALSE(Control(name)->property("stable").toBool()) << name;
    }
    EXPECT_EQ(Control<QProgressBar>("ProgressBar")->value(), 0);
    EXPECT_EQ(Control<QCustomPlot>("Chart")->graph(0)->dataCount(), 0);
    EXPECT_TRUE(Caption("lblPointTime").isEmpty());
    // The step's own buttons keep the focus, not the factory settings below.
    EXPECT_EQ(QApplication::focusWidget(), Control("btnNewCalibration"));

    // The aborted run is in the station records, with the factors it left:
    // the ones it found (the simulator's defaults), and no certificate.
    const QJsonArray events = records.Events("calibration");
    ASSERT_EQ(events.size(), 1);
    const QJsonObject p = events[0].toObject()["payload"].toObject();
    EXPECT_EQ(p["Result"].toString().toStdString(),
              "aborted: The calibration was aborted.\nNothing was stored; the instrument keeps its "
              "previous factors.");
    EXPECT_EQ(p["Operator"].toString(), "A. Tester");
    EXPECT_EQ(p["FactorsAsLeft"], p["FactorsAsFound"]);
    EXPECT_EQ(p["FactorsAsFound"].toArray()[6].toObject(),
              (QJsonObject{{"Gain", 64}, {"Offset", 0}, {"Span", 8388608}}));
    EXPECT_EQ(p["Files"].toArray(), QJsonArray());
}

// Started with the keyboard-less click, the focus goes to Abort (the one
// enabled button of the sequence), not to the next field of the page (the
// factory serial number), where a keystroke would change the instrument's
// identity.
TEST_F(CalibrationWindow, FocusStaysWithTheSequencesButtons) {
    OpenCalibrationPage();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    PlugGeneratorAndConnectMeter();
    NameOperatorAndPrinter();
    const QString serial = Control<QLineEdit>("edPyraloSerialNumberEdit")->text();
    Click("btnNewCalibration");
    ASSERT_TRUE(form->CalibrationFlow().Running());
    EXPECT_EQ(QApplication::focusWidget(), Control("btnAbortCalibration"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(form->CalibrationFlow().Running());
    EXPECT_EQ(dialogs->Questions, QStringList{AbortCalibrationQuestion});
    EXPECT_EQ(QApplication::focusWidget(), Control("btnNewCalibration"));
    EXPECT_EQ(Control<QLineEdit>("edPyraloSerialNumberEdit")->text(), serial);
}

// While a point waits, both sides of the wait are on the page: the meter's
// bar and spread beside the instrument's bar, the time at the point, and once
// it takes long, the limit that holds it and by how much.
TEST_F(CalibrationWindow, APointThatWaitsSaysWhy) {
    // A meter ten times noisier than a zero point allows (uniform +-5 uV: a
    // standard deviation of about 2.9 uV against the limit of 1 uV).
    meter.SetNoise(5e-6);
    START_CALIBRATION();
    form->CalibrationFlow().SetUnmetLimitsAfter(1500);
    EXPECT_TRUE(WaitFor([this] { return Caption("lblPointTime") == "0:01 at this point"; }))
        << Caption("lblPointTime").toStdString();
    // The meter's window starts out filled with zeros, so on a quiet machine the
    // first point may be taken before the noise fills it: the point that waits
    // is whichever one is showing after a second there.
    const QString held = Caption("stCalibrationStatus");
    EXPECT_TRUE(held.startsWith("Step ")) << held.toStdString();
    ASSERT_TRUE(WaitFor([this] { return !Caption("lblUnmetLimits").isEmpty(); }));
    const QString unmet = Caption("lblUnmetLimits");
    EXPECT_TRUE(unmet.startsWith("Not met: multimeter standard deviation ")) << unmet.toStdString();
    EXPECT_TRUE(unmet.contains(", must be below 1.00 µV (")) << unmet.toStdString();
    EXPECT_FALSE(unmet.contains("instrument"))
        << "the instrument is steady: " << unmet.toStdString();
    EXPECT_TRUE(Caption("lblMeterStability").startsWith("settling: "))
        << Caption("lblMeterStability").toStdString();
    EXPECT_TRUE(Caption("lblMeterStability").endsWith(" of 1.00 µV"));
    EXPECT_LT(Control<QProgressBar>("MeterProgressBar")->value(), 250);
    EXPECT_EQ(Control<QProgressBar>("ProgressBar")->value(), 250)
        << "the instrument side is settled";

    // A quiet meter again: the point is taken and the next one starts its clock.
    meter.SetNoise(0);
    EXPECT_EQ(Caption("stCalibrationStatus"), held) << "the point is held by the meter";
    ASSERT_TRUE(WaitFor([this, held] { return Caption("stCalibrationStatus") != held; }, 20000))
        << Caption("lblWaitingFor").toStdString();
    EXPECT_TRUE(WaitFor([this] { return Caption("lblMeterStability").startsWith("stable: "); }));
    EXPECT_TRUE(Caption("lblPointTime").startsWith("0:0")) << Caption("lblPointTime").toStdString();
}

// The chart's time axis carries the hour, as the samples' clock does.
TEST_F(CalibrationWindow, ChartTimeAxisReadsHoursMinutesSeconds) {
    START_CALIBRATION();
    auto* chart = Control<QCustomPlot>("Chart");
    ASSERT_TRUE(WaitFor([chart] { return chart->graph(0)->dataCount() >= 10; }));
    chart->replot();
    const QVector<QString> labels = chart->xAxis->tickVectorLabels();
    ASSERT_FALSE(labels.isEmpty());
    const QRegularExpression hhmmss(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
    for (const QString& label : labels)
        EXPECT_TRUE(hhmmss.match(label).hasMatch()) << label.toStdString();
}

// The link or the window going mid-calibration ends it: output off, the
// operator told.
TEST_F(CalibrationWindow, DisconnectMidCalibrationAborts) {
    START_CALIBRATION();
    ASSERT_TRUE(WaitFor([this] { return generator.Converter().OutputOn; }, 60000));
    ASSERT_TRUE(WaitFor([this] { return Enabled("btnDisconnect"); }));
    Click("btnDisconnect");
    EXPECT_FALSE(form->CommsData().Connected());
    EXPECT_FALSE(form->CalibrationFlow().Running());
    EXPECT_TRUE(WaitFor([this] { return !generator.Converter().OutputOn; }));
    ASSERT_EQ(dialogs->Warnings.size(), 1);
    EXPECT_FALSE(dialogs->Warnings.first().isEmpty());
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    EXPECT_TRUE(certificate->Records.isEmpty());
}

TEST_F(CalibrationWindow, PulledCableMidCalibrationAborts) {
    START_CALIBRATION();
    ASSERT_TRUE(WaitFor([this] { return generator.Converter().OutputOn; }, 60000));
    sim->stop();
    devices.clear();
    form->CommsData().FTDIDetector().CheckForDeviceChanges();
    EXPECT_TRUE(WaitFor([this] { return !form->CalibrationFlow().Running(); }, 20000));
    EXPECT_TRUE(WaitFor([this] { return !generator.Converter().OutputOn; }));
    EXPECT_EQ(dialogs->Warnings.size(), 1) << dialogs->Warnings.join('\n').toStdString();
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
}

TEST_F(CalibrationWindow, ClosingTheWindowMidCalibrationAsksThenAborts) {
    START_CALIBRATION();
    ASSERT_TRUE(WaitFor([this] { return generator.Converter().OutputOn; }, 60000));
    dialogs->Answer = TAnswer::No;
    EXPECT_FALSE(form->close()) << "kept open, the calibration running";
    EXPECT_EQ(dialogs->Questions, QStringList{CalibrationRunningQuestion});
    EXPECT_TRUE(form->CalibrationFlow().Running());
    EXPECT_TRUE(dialogs->Warnings.isEmpty());

    dialogs->Answer = TAnswer::Yes;
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->CalibrationFlow().Running());
    EXPECT_TRUE(WaitFor([this] { return !generator.Converter().OutputOn; }));
    EXPECT_FALSE(sim->calibrationModeOn());
    // Says what happened: the window was closed, not a lost connection.
    ASSERT_EQ(dialogs->Warnings.size(), 1);
    EXPECT_TRUE(dialogs->Warnings.first().startsWith(WindowClosedAbortText))
        << dialogs->Warnings.first().toStdString();
    EXPECT_FALSE(dialogs->Warnings.first().contains("connection"))
        << dialogs->Warnings.first().toStdString();
    form.reset();
}

// A signal mid-calibration (SIGTERM at logout): nobody to ask, so nothing is
// asked; the program leaves at once, and the window going ends the run with the
// output off and the instrument out of calibration mode.
TEST_F(CalibrationWindow, ASignalMidCalibrationAsksNothingAndLeavesTheBenchSafe) {
    START_CALIBRATION();
    ASSERT_TRUE(WaitFor([this] { return generator.Converter().OutputOn; }, 60000));
    ASSERT_TRUE(sim->calibrationModeOn());
    int left = 0;
    form->StopForSignal([&left] { ++left; });
    EXPECT_EQ(left, 1) << "no transfer runs: the program leaves at once";
    EXPECT_TRUE(dialogs->Questions.isEmpty()) << dialogs->Questions.join('\n').toStdString();
    form.reset(); // what the program's main() does once its loop has ended
    EXPECT_TRUE(WaitFor([this] { return !generator.Converter().OutputOn; }));
    EXPECT_TRUE(WaitFor([this] { return !sim->calibrationModeOn(); }));
}

// A generator failing in the middle (its converter side, once the output is
// on) ends the run through the same way out as an abort: one warning naming
// the step and the error, the output off, the instrument out of calibration
// mode and its factors as they were.
TEST_F(CalibrationWindow, AFailingGeneratorEndsItNamingTheStep) {
    START_CALIBRATION();
    TGeneratorFaults faults;
    faults.FailCommand[0x42] = 0xF7;
    faults.AfterOutputOn = true;
    generator.SetFaults(faults);
    ASSERT_TRUE(WaitFor([this] { return !form->CalibrationFlow().Running(); }, 60000))
        << Caption("lblWaitingFor").toStdString();
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    ASSERT_EQ(dialogs->Warnings.size(), 1);
    // Three tries or the step's 15 s, whichever comes first: the meter here is
    // slow to be stable again once a try has switched the output off.
    const QString& warning = dialogs->Warnings.first();
    EXPECT_TRUE(
        warning.startsWith(
            "Step 8 of 28: as found, full scale at 1x (1200 mV, output on) failed 3 times: ") ||
        warning.startsWith("Step 8 of 28: as found, full scale at 1x (1200 mV, output on) still "
                           "failed after 15 s: "))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains("of Voltage Generator failed: -204")) << warning.toStdString();
    EXPECT_TRUE(warning.endsWith("Nothing was stored; the instrument keeps its previous factors."))
        << warning.toStdString();
    EXPECT_FALSE(generator.Converter().OutputOn);
    EXPECT_FALSE(sim->calibrationModeOn());
    EXPECT_EQ(sim->state().Calibration.Calibrations[0].Span, 8388608);
    EXPECT_TRUE(certificate->Records.isEmpty());
    EXPECT_TRUE(Enabled("btnNewCalibration"));
}

TEST_F(CalibrationWindow, ARefusedStartIsShownAndNothingRuns) {
    TInstrumentState state = Unit();
    state.Registering = true;
    OpenCalibrationPage(state);
    PlugGeneratorAndConnectMeter();
    NameOperatorAndPrinter();
    Click("btnNewCalibration");
    EXPECT_FALSE(form->CalibrationFlow().Running());
    ASSERT_EQ(dialogs->Informations.size(), 1);
    EXPECT_EQ(dialogs->Informations.first(), "A registration is currently active,\nplease first "
                                             "stop this before you start a calibration.");
    EXPECT_EQ(Caption("stCalibrationStatus"), "Calibration Idle");
    EXPECT_TRUE(Enabled("btnNewCalibration"));
}

TEST_F(CalibrationWindow, CertificateFailureIsShownAndRetriedFromMemory) {
    TTestStationRecords records;
    certificate->Failures = {QStringLiteral("Certificate template missing: /opt/x.xlsx"),
                             QStringLiteral("Printer Lab-Printer is not known to CUPS")};
    START_CALIBRATION();
    ASSERT_TRUE(WaitFor([this] { return !form->CalibrationFlow().Running(); }, 120000));
    ASSERT_EQ(certificate->Records.size(), 1);
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors.first().contains("Certificate template missing: /opt/x.xlsx"));
    EXPECT_TRUE(Caption("lblCertificate").contains("template missing"));
    auto* retry = Control<QPushButton>("btnRetryCertificate");
    ASSERT_TRUE(retry->isVisible());
    // The factors are stored all the same.
    EXPECT_NEAR(sim->state().Calibration.Calibrations[0].Offset, 1234, 3);

    // Fails again with another reason, then succeeds; each time from the same
    // record in memory, without measuring again.
    Click("btnRetryCertificate");
    ASSERT_EQ(dialogs->Errors.size(), 2);
    EXPECT_TRUE(dialogs->Errors.last().contains("not known to CUPS"));
    EXPECT_TRUE(retry->isVisible());
    Click("btnRetryCertificate");
    EXPECT_EQ(dialogs->Errors.size(), 2);
    EXPECT_FALSE(retry->isVisible());
    EXPECT_TRUE(Caption("lblCertificate").contains("/certs/PY-1.xlsx"));
    ASSERT_EQ(certificate->Records.size(), 3);
    EXPECT_EQ(certificate->Records[2].AsFound[4].FullScale.AgilentVoltage,
              certificate->Records[0].AsFound[4].FullScale.AgilentVoltage);
    EXPECT_EQ(certificate->Records[2].FactorsAsLeft.Calibrations[6].Span,
              certificate->Records[0].FactorsAsLeft.Calibrations[6].Span);

    // One calibration, recorded at its end with the certificate's failure;
    // making the certificate again calibrates nothing and records nothing.
    const QJsonArray events = records.Events("calibration");
    ASSERT_EQ(events.size(), 1);
    const QJsonObject p = events[0].toObject()["payload"].toObject();
    EXPECT_EQ(p["Result"].toString().toStdString(),
              "completed; certificate failed: Certificate template missing: /opt/x.xlsx");
    EXPECT_EQ(p["FactorsAsLeft"].toArray()[0].toObject()["Offset"].toInt(),
              sim->state().Calibration.Calibrations[0].Offset);
}

TEST_F(CalibrationWindow, CorrectionButtons) {
    TInstrumentState state = Unit();
    for (size_t g = 0; g < PGACount; ++g)
        state.Calibration.Calibrations[g] = {int32_t(100 + g), int32_t(8300000 + g)};
    OpenCalibrationPage(state);
    // Before anything is loaded the grid shows "- " and nothing is sent: a
    // span of 0 would reach the instrument otherwise.
    EXPECT_EQ(Factor(1, 2), "- ");
    ASSERT_TRUE(Enabled("Button2"));
    Click("Button2");
    ASSERT_EQ(dialogs->Errors.size(), 1);
    EXPECT_TRUE(dialogs->Errors.first().contains("span is 0"))
        << dialogs->Errors.first().toStdString();
    EXPECT_EQ(sim->state().Calibration.Calibrations[0].Span, 8300000);

    Click("Button1"); // load
    EXPECT_EQ(Factor(1, 2), "100");
    EXPECT_EQ(Factor(1, 3), "8300000");
    EXPECT_EQ(Factor(7, 2), "106");
    EXPECT_EQ(Factor(7, 3), "8300006");

    Click("Button3"); // defaults: shown, not sent
    EXPECT_EQ(Factor(4, 2), "0");
    EXPECT_EQ(Factor(4, 3), "8388608");
    EXPECT_EQ(sim->state().Calibration.Calibrations[3].Span, 8300003);

    Click("Button2"); // store
    EXPECT_EQ(dialogs->Errors.size(), 1);
    for (size_t g = 0; g < PGACount; ++g) {
        EXPECT_EQ(sim->state().Calibration.Calibrations[g].Offset, 0);
        EXPECT_EQ(sim->state().Calibration.Calibrations[g].Span, 8388608);
    }
    // The date and record version stay as read.
    EXPECT_EQ(sim->state().Calibration.CalibrationDate.Year, 2023);

    // Disconnected: none of them.
    Click("btnDisconnect");
    for (const char* name : {"Button1", "Button2", "Button3"})
        EXPECT_FALSE(Enabled(name)) << name;
}

TEST_F(CalibrationWindow, FactorGridFixedTexts) {
    OpenCalibrationPage();
    const char* expected[8][4] = {
        {"Amp.", "FS (mV)", "Offset", "Span"}, {" 1x", "1200", "- ", "- "},
        {" 2x", " 600", "- ", "- "},           {" 4x", " 300", "- ", "- "},
        {" 8x", " 150", "- ", "- "},           {"16x", "  75", "- ", "- "},
        {"32x", "  37.5", "- ", "- "},         {"64x", "  18.75", "- ", "- "},
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Factor(r, c), expected[r][c]) << r << "," << c;
}

// The results pane on its own: caption, headings, where a point goes.
TEST(CalibrationResultsWindow, HeadingsAndPoints) {
    TCalibrationResultsForm form;
    EXPECT_EQ(form.windowTitle(), "Calibration results");
    const char* headings[] = {"Amp.", "Input (µV)", "Displayed", "Error (µV)", "Error (%)"};
    const char* gains[] = {" 1", " 2", " 4", " 8", "16", "32", "64"};
    for (TResultsFrame* frame :
         {form.frZeroBefore, form.frFullScaleBefore, form.frZeroAfter, form.frFullScaleAfter}) {
        SCOPED_TRACE(frame->objectName().toStdString());
        EXPECT_EQ(frame->sgResults->rowCount(), 8);
        EXPECT_EQ(frame->sgResults->columnCount(), 5);
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(frame->Cell(0, c), QString::fromUtf8(headings[c]));
        for (int r = 1; r <= 7; ++r)
            EXPECT_EQ(frame->Cell(r, 0), gains[r - 1]);
        // Every heading and a seven-digit reading fit their columns (the
        // design widths cut them with today's fonts).
        const QFontMetrics metrics(frame->sgResults->font());
        for (int c = 1; c < 5; ++c) {
            EXPECT_GT(frame->sgResults->columnWidth(c),
                      metrics.horizontalAdvance(frame->Cell(0, c)))
                << c;
            EXPECT_GT(frame->sgResults->columnWidth(c),
                      metrics.horizontalAdvance(QStringLiteral("-1200000.04")))
                << c;
        }
        EXPECT_GE(frame->sgResults->columnWidth(2), 68);
    }
    const QStringList labels = [&] {
        QStringList l;
        for (QLabel* label : form.findChildren<QLabel*>())
            l << label->text();
        return l;
    }();
    for (const char* text : {"AS RECEIVED", "AFTER ADJUSTMENT", "OFFSET", "FULL SCALE"})
        EXPECT_TRUE(labels.contains(text)) << text;

    // A full-scale point after adjustment at 8x: row 4 of the lower right grid.
    form.ShowPoint(ccAfter, true, pga8x, {150000.0, 150015.0, 0});
    EXPECT_EQ(form.frFullScaleAfter->Cell(4, 1), "150000.00");
    EXPECT_EQ(form.frFullScaleAfter->Cell(4, 2), "150015.00");
    EXPECT_EQ(form.frFullScaleAfter->Cell(4, 3), "15.00");
    EXPECT_EQ(form.frFullScaleAfter->Cell(4, 4), "0.01");
    EXPECT_TRUE(form.frZeroAfter->Cell(4, 1).isEmpty());
    EXPECT_TRUE(form.frFullScaleBefore->Cell(4, 1).isEmpty());
    form.ShowPoint(ccBefore, false, pga1x, {-0.5, 1.25, 1234});
    EXPECT_EQ(form.frZeroBefore->Cell(1, 3), "1.75");
    EXPECT_TRUE(form.frZeroBefore->Cell(1, 4).isEmpty());
    form.ClearGrids();
    EXPECT_TRUE(form.frFullScaleAfter->Cell(4, 1).isEmpty());
    EXPECT_EQ(form.frFullScaleAfter->Cell(4, 0), " 8");
}

// On a laptop the pane is narrower than two grids: offset above full scale, to
// scroll down; with room enough, side by side.
TEST(CalibrationResultsWindow, GridsSideBySideOnlyWhenThereIsRoom) {
    TCalibrationResultsForm form;
    const int twoGrids = 2 * form.frZeroBefore->sizeHint().width();
    form.resize(twoGrids - 40, 1200);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_GT(form.frFullScaleBefore->y(), form.frZeroBefore->geometry().bottom());
    EXPECT_GT(form.frZeroAfter->y(), form.frFullScaleBefore->geometry().bottom());
    EXPECT_LE(form.frZeroBefore->geometry().right(), form.width()) << "nothing cut off at the right";
    form.resize(twoGrids + 120, 1200);
    QTest::qWait(50);
    EXPECT_EQ(form.frFullScaleBefore->y(), form.frZeroBefore->y());
    EXPECT_GT(form.frFullScaleBefore->x(), form.frZeroBefore->geometry().right());
    EXPECT_LE(form.frFullScaleBefore->geometry().right(), form.width());
}

// The program's own certificate maker and printer list: the files written into
// the registrations folder and read back by an independent reader, the
// printout accepted by a private CUPS server with a cups-pdf queue.
TEST_F(CalibrationWindow, CertificateFilesAndPrintoutFromTheProgramsMaker) {
    pyralo::testing::TPrivateCups cups;
    ASSERT_TRUE(cups.problem().empty()) << cups.problem();
    // Before the program's first use of CUPS: the printer list comes from this server.
    qputenv("CUPS_SERVER", cups.socket().toUtf8());
    const QString folder = dir.filePath(QStringLiteral("certificates"));
    const QDate started = QDate::currentDate();
    ASSERT_NO_FATAL_FAILURE(CalibrateWithTheProgramsCertificate(folder));
    ASSERT_TRUE(WaitFor([this] { return Caption("lblCertificate").contains("printed"); }, 150000))
        << Caption("lblCertificate").toStdString() << " / "
        << dialogs->Errors.join('\n').toStdString();
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();

    // Device "PYRALO" and serial "PY-0012345" of the simulated unit, the day it ran.
    QString name = QStringLiteral("PY-PY-0012345-") + QDate::currentDate().toString("yyyyMMdd");
    for (const QString& day : pyralo::test::DaysSince(started, QStringLiteral("yyyyMMdd")))
        if (QFileInfo::exists(QDir(folder).filePath("PY-PY-0012345-" + day + ".json")))
            name = "PY-PY-0012345-" + day;
    const QString base = QDir(folder).filePath(name);
    for (const char* suffix : {".xlsx", ".pdf", ".json"})
        EXPECT_TRUE(QFileInfo::exists(base + QLatin1String(suffix)))
            << (base + QLatin1String(suffix)).toStdString();
    EXPECT_TRUE(Caption("lblCertificate").contains(base + QStringLiteral(".pdf")));
    // The digital certificate beside them, valid; without laboratory settings
    // the page says what the administrator must add.
    EXPECT_TRUE(Caption("lblCertificate").contains(base + QStringLiteral(".dcc.xml")));
    EXPECT_TRUE(
        Caption("lblCertificate")
            .contains(QStringLiteral("The digital certificate lacks the laboratory's name")))
        << Caption("lblCertificate").toStdString();
    EXPECT_DCC_VALID(base + QStringLiteral(".dcc.xml"));

    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(PYRALO_TEST_TOOLS "/read_certificate_cells.py"),
                  base + QStringLiteral(".xlsx")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject cells = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    const auto value = [&](const char* at) {
        return cells.value(QLatin1String(at)).toObject().value("value");
    };
    EXPECT_EQ(value("D2").toString(), name);
    EXPECT_EQ(value("D30").toString(), "A. Tester");
    EXPECT_EQ(value("H6").toString(), "MY-SIM-1");
    EXPECT_EQ(value("K6").toString(), "CAL-2024-17");
    // As left at 1x full scale: the meter's 1.2 V and the instrument's reading
    // now within a few microvolts of it; as found the unit read 0.2 % high.
    EXPECT_NEAR(value("H56").toDouble(), 1200000, 100);
    EXPECT_NEAR(value("I56").toDouble(), value("H56").toDouble(), 5);
    EXPECT_NEAR(value("I25").toDouble() / value("H25").toDouble(), 1.002, 0.0002);
    EXPECT_TRUE(
        WaitFor([&] { return cups.completedJobs().contains(QStringLiteral("CertPDF-")); }, 60000))
        << cups.log();
}

namespace {

// Offsets and spans per gain, for the fields that differ by the bench's noise.
void ExpectFactorsNear(const QJsonArray& a, const QJsonArray& b) {
    ASSERT_EQ(a.size(), 7);
    ASSERT_EQ(b.size(), 7);
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(a[g].toObject()["Gain"], b[g].toObject()["Gain"]);
        EXPECT_NEAR(a[g].toObject()["Offset"].toDouble(), b[g].toObject()["Offset"].toDouble(), 8);
        EXPECT_NEAR(a[g].toObject()["Span"].toDouble(), b[g].toObject()["Span"].toDouble(), 25);
    }
}

// Every point's readings: the meter's and the instrument's within a microvolt
// (and 10 ppm), the counts within the noise.
void ExpectPointsNear(const QJsonArray& a, const QJsonArray& b) {
    ASSERT_EQ(a.size(), 7);
    ASSERT_EQ(b.size(), 7);
    for (int g = 0; g < 7; ++g)
        for (const char* end : {"Zero", "FullScale"}) {
            SCOPED_TRACE(std::to_string(g) + end);
            const QJsonObject x = a[g].toObject()[end].toObject();
            const QJsonObject y = b[g].toObject()[end].toObject();
            EXPECT_EQ(x.keys(), y.keys());
            for (const char* key : {"Meter_uV", "Instrument_uV"})
                EXPECT_NEAR(x[key].toDouble(), y[key].toDouble(),
                            1.0 + 1e-5 * std::abs(x[key].toDouble()))
                    << key;
            EXPECT_NEAR(x["Counts"].toDouble(), y["Counts"].toDouble(), 10);
        }
}

// The certificate files as kept: in order workbook, PDF, results, digital
// certificate, under the one name, each with the SHA-256 Python reckons.
void ExpectCertificateFiles(const QJsonObject& payload, const QString& base) {
    const QJsonArray files = payload["Files"].toArray();
    QStringList names;
    for (const auto& f : files)
        names << f.toObject()["File"].toString();
    ASSERT_EQ(names,
              (QStringList{base + ".xlsx", base + ".pdf", base + ".json", base + ".dcc.xml"}));
    const QJsonObject sums = PythonSha256(names);
    for (const auto& f : files)
        EXPECT_EQ(f.toObject()["Sha256"].toString(),
                  sums[f.toObject()["File"].toString()].toString())
            << f.toObject()["File"].toString().toStdString();
}

} // namespace

// A whole calibration with the program's own certificate maker leaves one
// calibration event; `pyralo2-cli calibrate` on a twin bench (the same unit,
// meter and operator, its own simulators) leaves the same: the same fields,
// the same values where the flow sets them, the readings within the noise.
TEST_F(CalibrationWindow, TheWindowRecordsACalibrationAsTheClientDoes) {
    TTestStationRecords records;
    pyralo::testing::TPrivateCups cups;
    ASSERT_TRUE(cups.problem().empty()) << cups.problem();
    qputenv("CUPS_SERVER", cups.socket().toUtf8());
    const QString folder = dir.filePath(QStringLiteral("certificates"));
    const QDate started = QDate::currentDate();
    ASSERT_NO_FATAL_FAILURE(CalibrateWithTheProgramsCertificate(folder));
    ASSERT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();

    const QJsonArray events = records.Events();
    ASSERT_EQ(events.size(), 2) << "connected, calibration";
    const QJsonObject window = events[1].toObject();
    EXPECT_EQ(window["kind"].toString(), "calibration");
    EXPECT_EQ(window["serial"].toString(), "PY-0012345");
    EXPECT_EQ(window["device_name"].toString(), "PYRALO");
    const QJsonObject w = window["payload"].toObject();
    EXPECT_EQ(w["Operator"].toString(), "A. Tester");
    EXPECT_EQ(w["MeterSerial"].toString(), "MY-SIM-1");
    EXPECT_EQ(w["MeterCalibration"].toString(), "CAL-2024-17");
    EXPECT_EQ(w["NewFromFactory"].toBool(), false);
    EXPECT_EQ(w["Result"].toString(), "completed");
    // Named after the unit and the day it ran.
    const QString name = w["Certificate"].toString();
    QStringList names;
    for (const QString& day : pyralo::test::DaysSince(started, QStringLiteral("yyyyMMdd")))
        names << "PY-PY-0012345-" + day;
    EXPECT_TRUE(names.contains(name)) << name.toStdString() << " not in " << names.join(' ').toStdString();
    ExpectCertificateFiles(w, QDir(folder).filePath(name));
    // As found: the simulator's defaults; as left: what the instrument holds now.
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(w["FactorsAsFound"].toArray()[g].toObject(),
                  (QJsonObject{{"Gain", 1 << g}, {"Offset", 0}, {"Span", 8388608}}));
        const auto& stored = sim->state().Calibration.Calibrations[size_t(g)];
        EXPECT_EQ(w["FactorsAsLeft"].toArray()[g].toObject(),
                  (QJsonObject{{"Gain", 1 << g},
                               {"Offset", qint64(stored.Offset)},
                               {"Span", qint64(stored.Span)}}));
    }
    // As left at 1x full scale the meter read the generator's 1.2 V.
    EXPECT_NEAR(
        w["PointsAsLeft"].toArray()[0].toObject()["FullScale"].toObject()["Meter_uV"].toDouble(),
        1200000, 100);

    // The twin bench for the client: its own generator, meter and unit.
    auto twinBench = std::make_shared<TBenchVoltage>();
    TSimulatedMeter twinMeter(twinBench);
    TSimulatedGenerator twinGenerator(twinBench);
    const QString twinSocket = dir.filePath(QStringLiteral("vg-twin"));
    twinGenerator.Start(twinSocket);
    TSimulatedInstrument twin(Unit());
    twin.setCalibrationRate(250);
    twin.start();
    QTimer twinWire;
    QObject::connect(&twinWire, &QTimer::timeout, [&] { twin.setInputVolts(twinBench->Get()); });
    twinWire.start(2);
    const QString clientFolder = dir.filePath(QStringLiteral("client"));
    ASSERT_TRUE(QDir().mkpath(clientFolder + "/certificates"));
    QFile meters(clientFolder + "/Agilent.ini");
    ASSERT_TRUE(meters.open(QIODevice::WriteOnly));
    meters.write(QStringLiteral("[AGILENT]\nmeters=MY-SIM-1\n[MY-SIM-1]\ndnsname=127.0.0.1\n"
                                "port=%1\ncalcertificate=CAL-2024-17\n")
                     .arg(twinMeter.Listen())
                     .toUtf8());
    meters.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYRALO_GENERATOR", "unix:" + twinSocket);
    env.insert("XDG_DATA_HOME", clientFolder + "/data");
    env.insert("PYRALO_CONFIG_DIR", clientFolder + "/config");
    UseServiceFile(env, WriteServiceFile(clientFolder, 1));
    const TProgramRun client =
        RunServingEvents(PYRALO_CLI_TEST_SERVICE_PATH,
                         {"--port", twin.devicePath(), "calibrate", "--meter",
                          "127.0.0.1:" + QString::number(twinMeter.Port()), "--meters",
                          meters.fileName(), "--operator", "A. Tester", "--printer", "CertPDF",
                          "--out", clientFolder + "/certificates", "--meter-interval", "20"},
                         env);
    ASSERT_EQ(client.ExitCode, 0) << client.Err.toStdString();

    const QJsonArray clientEvents = EventsOfKind(
        ReadRecordedEvents(clientFolder + "/data/PYRALO2/records.sqlite"), "calibration");
    ASSERT_EQ(clientEvents.size(), 1);
    const QJsonObject c = clientEvents[0].toObject()["payload"].toObject();
    EXPECT_EQ(clientEvents[0].toObject()["serial"], window["serial"]);
    EXPECT_EQ(clientEvents[0].toObject()["device_name"], window["device_name"]);
    EXPECT_EQ(c.keys(), w.keys());
    for (const char* same : {"Operator", "MeterSerial", "MeterCalibration", "NewFromFactory",
                             "Result", "Certificate", "FactorsAsFound"})
        EXPECT_EQ(c[same], w[same]) << same;
    for (const char* time : {"Started", "Finished"})
        EXPECT_EQ(QDateTime::fromString(c[time].toString(), Qt::ISODate).timeSpec(), Qt::UTC)
            << c[time].toString().toStdString();
    ExpectFactorsNear(c["FactorsAsLeft"].toArray(), w["FactorsAsLeft"].toArray());
    ExpectPointsNear(c["PointsAsFound"].toArray(), w["PointsAsFound"].toArray());
    ExpectPointsNear(c["PointsAsLeft"].toArray(), w["PointsAsLeft"].toArray());
    ExpectCertificateFiles(c, clientFolder + "/certificates/" + name);
}

// The CALIBRATION page's station panels in the main window, offscreen, with real
// mouse and key events: connect to the simulated meter and see readings arrive,
// plug the simulated generator in and see it attached (output off), errors of the
// reading handler shown, the meters file missing.
#include "AgilentHandler.h"
#include "CalibrationPanels.h"
#include "DemoInstrument.h"
#include "FTDI_VCOM.h"
#include "FakeUserDialogs.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "SimulatedGenerator.h"
#include "SimulatedInstrument.h"
#include "SimulatedMeter.h"
#include "VGWords.h"
#include "WaitFor.h"
#include "dmComms.h"
#include "dmVG.h"
#include "frmMain.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Members are destroyed in reverse order of declaration, so the window goes first, while the
// simulators it talks to and the temporary folder with their socket still exist. Keep form last
// when adding members.
class CalibrationPage : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // One voltage shared by both simulators: what the generator puts out, or a test sets here in
    // volts, is what the meter measures.
    std::shared_ptr<TBenchVoltage> bench = std::make_shared<TBenchVoltage>();
    TSimulatedMeter meter{bench};
    TSimulatedGenerator generator{bench};
    QList<TSerialDeviceInfo> devices;
    std::unique_ptr<TSimulatedInstrument> sim;
    // Null until CreateForm has run; a test may look at the dialogs only after that.
    TFakeUserDialogs* dialogs = nullptr;
    std::unique_ptr<TMainForm> form;

    // The window's generator spec, its HID enumerator and generator.Start must all use this one
    // path. Until Start is called the window finds no generator.
    QString Socket() const { return dir.filePath(QStringLiteral("vg")); }

    // The simulated meter, and with two a second entry for the same one.
    TAgilentList Meters(int count = 1) {
        TAgilentList list;
        list.FileFound = true;
        TAgilent m;
        m.Hostname = QStringLiteral("127.0.0.1");
        m.SerialNumber = QStringLiteral("MY-SIM-1");
        // A second window of the same test finds the meter listening already.
        m.Port = meter.Port() != 0 ? meter.Port() : meter.Listen();
        list.Meters = {m};
        // Both entries lead to the same port, so whichever is chosen reaches the one simulated
        // meter; only host name and serial number tell them apart.
        if (count > 1) {
            m.Hostname = QStringLiteral("localhost");
            m.SerialNumber = QStringLiteral("MY-SIM-2");
            list.Meters << m;
        }
        return list;
    }

    // Without a list (nullopt) the window has only MetersFolder to look in, which is how a test
    // gets the missing-file case.
    void CreateForm(TServicelevel level, std::optional<TAgilentList> meters) {
        TMainFormOptions options = TestFormOptions(dir, level, devices, dialogs);
        options.Meters = std::move(meters);
        options.MetersFolder = dir.path(); // holds no Agilent.ini
        options.GeneratorSpec = QStringLiteral("unix:") + Socket();
        options.HidEnumerator = MakeSocketHidEnumerator(Socket(), VG_VENDOR_ID, VG_PRODUCT_ID);
        form = std::make_unique<TMainForm>(std::move(options));
        form->OpenUrl = [](const QUrl&) {};
        // Small values here and for the polling keep attaching the generator well inside the 15 s
        // that WaitFor allows.
        form->VGData().SetInitDelay(20);
        form->VGData().HidDevices().SetPollInterval(50);
        // The meter comes with the CALIBRATION page, built when first shown.
        form->PageControl->setCurrentWidget(form->tsCalibratePyralo);
        // The period can be set only now that the page has been shown once; afterwards the window
        // goes back to the page it is to start on.
        form->AgilentHandler().SetPeriod(50);
        form->PageControl->setCurrentWidget(form->tsPyralo);
        form->show();
    }

    // Connected to the simulated instrument, on the CALIBRATION page.
    void OpenCalibrationPage(int meters = 1) {
        sim = std::make_unique<TSimulatedInstrument>(TInstrumentState::defaults());
        sim->start();
        CreateForm(slCalibration, Meters(meters));
        // The cable appears only after the window exists, as when it is plugged in; the explicit
        // check that follows makes the detector notice it before the Connect click.
        devices = {InstrumentCable(sim->devicePath())};
        form->CommsData().FTDIDetector().CheckForDeviceChanges();
        QTest::mouseClick(Control<QPushButton>("btnConnect"), Qt::LeftButton);
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void.
        ASSERT_TRUE(form->CommsData().Connected());
        QTest::mouseClick(Control<QPushButton>("btnConfigure"), Qt::LeftButton);
        ASSERT_EQ(form->PageControl->currentWidget(), form->tsCalibratePyralo);
        ASSERT_TRUE(WaitFor([this] { return form->tsCalibratePyralo->isVisible(); }));
    }

    // Looks through all levels of child widgets by object name and type. The default QWidget is
    // enough for checks such as isEnabled; a missing name is reported with the name itself.
    template <class T = QWidget> T* Control(const char* name) {
        auto* control = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Caption(const char* name) { return Control<QLabel>(name)->text(); }

    void ConnectMeter() {
        auto* selector = Control<QComboBox>("cbAgilentSelector");
        ASSERT_EQ(selector->count(), 1);
        EXPECT_EQ(selector->itemText(0), "127.0.0.1 (MY-SIM-1)");
        // The only meter is chosen already.
        ASSERT_EQ(selector->currentIndex(), 0);
        // Only starts the connection: each caller waits for the label, reading or error that it
        // needs.
        QTest::mouseClick(Control<QPushButton>("btnConnectAgilent"), Qt::LeftButton);
    }
};

} // namespace

TEST_F(CalibrationPage, ConnectToTheMeterAndSeeReadings) {
    OpenCalibrationPage();
    EXPECT_EQ(Caption("AgilentLabel"), "Agilent");
    EXPECT_EQ(Caption("MeasuredValueLabel"), "--");
    // 0.125 V on the bench is 125 mV, shown below as 125000.0 µV.
    bench->Set(0.125);
    ConnectMeter();
    ASSERT_TRUE(WaitFor([this] { return Caption("AgilentLabel") == "Connected"; })) << Caption("AgilentLabel").toStdString();
    // One meter at a time: no second connect, no other choice while connected.
    EXPECT_FALSE(Control("btnConnectAgilent")->isEnabled());
    EXPECT_FALSE(Control("cbAgilentSelector")->isEnabled());
    EXPECT_TRUE(Control("btnDisconnectAgilent")->isEnabled());
    ASSERT_TRUE(WaitFor([this] { return Caption("MeasuredValueLabel") == "125000.0 µV"; }))
        << Caption("MeasuredValueLabel").toStdString();
    // The display shows the upper-case text once connected.
    EXPECT_TRUE(WaitFor([this] { return meter.DisplayText() == "REFERENCE"; }));
    EXPECT_TRUE(form->AgilentHandler().Online());

    // The meter stays connected but stops answering: the reading must give way to a message rather
    // than keep showing an old value.
    meter.Faults().Silent = true;
    EXPECT_TRUE(WaitFor([this] { return Caption("MeasuredValueLabel") == "No contact"; }));
    meter.Faults().Silent = false;

    QTest::mouseClick(Control<QPushButton>("btnDisconnectAgilent"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([this] { return Caption("AgilentLabel") == "Disconnected"; }));
    // After a disconnect the reading says Idle, not the "--" of a page that never had a meter.
    EXPECT_TRUE(WaitFor([this] { return Caption("MeasuredValueLabel") == "Idle"; }));
    EXPECT_TRUE(Control("btnConnectAgilent")->isEnabled());
    EXPECT_TRUE(Control("cbAgilentSelector")->isEnabled());
    EXPECT_FALSE(Control("btnDisconnectAgilent")->isEnabled());
    EXPECT_FALSE(form->AgilentHandler().Online());
    // Neither the silence nor the disconnect may raise an error dialog.
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
}

TEST_F(CalibrationPage, GeneratorPluggedInIsAttachedWithItsOutputOff) {
    OpenCalibrationPage();
    EXPECT_EQ(Caption("VGConnectedLabel"), "Voltage generator detached");
    generator.Start(Socket());
    ASSERT_TRUE(WaitFor([this] { return Caption("VGConnectedLabel") == "Voltage generator attached"; }))
        << dialogs->Errors.join('\n').toStdString();
    EXPECT_TRUE(form->VGData().Open());
    EXPECT_EQ(generator.Converter().Mode, TConverterState::Normal);
    EXPECT_FALSE(generator.Converter().OutputOn);
    EXPECT_TRUE(dialogs->Informations.isEmpty()) << dialogs->Informations.join('\n').toStdString();
    EXPECT_EQ(Caption("lblVGOutput"), "Output off");

    // The bench: the generator's voltage reaches the meter's reading on the page.
    form->VGData().SetAmplitude(0.5f);
    // Read without waiting: the caption follows the call at once, and a new set-point alone must
    // not switch the output on.
    EXPECT_EQ(Caption("lblVGOutput"), "Output off, set-point 500.00 mV");
    form->VGData().Enable(true);
    EXPECT_EQ(Caption("lblVGOutput"), "Output on, set-point 500.00 mV");
    ConnectMeter();
    // 0.5 V is 500000 µV. The prefix accepts 500000.0 to 500099.9, so a slightly high output
    // passes, but 499990.0 would not.
    EXPECT_TRUE(WaitFor([this] { return Caption("MeasuredValueLabel").startsWith("5000"); }))
        << Caption("MeasuredValueLabel").toStdString();

    // Unplugged with the output still on, which must clear the caption without an error dialog.
    generator.Stop();
    EXPECT_TRUE(WaitFor([this] { return Caption("VGConnectedLabel") == "Voltage generator detached"; }));
    EXPECT_EQ(Caption("lblVGOutput"), "") << "nothing is known of a detached generator";
    EXPECT_TRUE(dialogs->Errors.isEmpty()) << dialogs->Errors.join('\n').toStdString();
}

TEST_F(CalibrationPage, AnErrorOfTheReadingHandlerIsShown) {
    OpenCalibrationPage();
    int calls = 0;
    // Set before connecting, so that the very first reading already throws.
    form->MeterPanel().OnReading = [&](const TAgilentRealtime&) {
        ++calls;
        throw std::runtime_error("step failed");
    };
    ConnectMeter();
    ASSERT_TRUE(WaitFor([this] { return !dialogs->Errors.isEmpty(); }));
    // Only the first error is compared, since further readings may throw again before the wait
    // ends.
    EXPECT_EQ(dialogs->Errors.first(), "step failed");
}

TEST_F(CalibrationPage, MissingMetersFileIsShownAndReportedWhenAMeterIsWanted) {
    // No instrument is needed: the problem label is filled as soon as the window is made, while
    // the dialog waits for the operator to ask for a meter.
    CreateForm(slCalibration, std::nullopt);
    const QString message = dir.filePath("Agilent.ini") + " not found.";
    EXPECT_TRUE(dialogs->Errors.isEmpty());
    EXPECT_EQ(Caption("lblAgilentProblem"), message);
    EXPECT_EQ(Control<QComboBox>("cbAgilentSelector")->count(), 0);
    // CreateForm leaves the window on its first page, so this button is not visible; click() works
    // without a mouse position.
    Control<QPushButton>("btnConnectAgilent")->click();
    EXPECT_EQ(dialogs->Errors, QStringList{message});
    RunEventsFor(100);
    EXPECT_EQ(Caption("AgilentLabel"), "Agilent");
}

TEST_F(CalibrationPage, NoMeterSelectedConnectDoesNothing) {
    // Of two meters, none used before: the operator chooses.
    OpenCalibrationPage(2);
    // Unlike a single meter, which is preselected at index 0, two leave the selector empty.
    EXPECT_EQ(Control<QComboBox>("cbAgilentSelector")->currentIndex(), -1);
    QTest::mouseClick(Control<QPushButton>("btnConnectAgilent"), Qt::LeftButton);
    RunEventsFor(200);
    EXPECT_EQ(Caption("AgilentLabel"), "Agilent");
    // Counted on the meter's side, so even an attempt that the page did not show would be noticed.
    EXPECT_EQ(meter.Connections(), 0);
    EXPECT_TRUE(dialogs->Errors.isEmpty());
}

TEST_F(CalibrationPage, ClosingTheWindowJoinsTheMeterThread) {
    OpenCalibrationPage();
    ConnectMeter();
    // The unit appears only with a real reading, not with "--", "No contact" or "Idle", so the
    // thread is known to be at work when the window closes.
    ASSERT_TRUE(WaitFor([this] { return Caption("MeasuredValueLabel").endsWith("µV"); }));
    TAgilentHandler* handler = &form->AgilentHandler();
    EXPECT_TRUE(handler->Running());
    form.reset(); // must not hang or crash with the thread still reading
    SUCCEED();
}

// The meter connected last is chosen again at the next start.
TEST_F(CalibrationPage, TheMeterUsedLastIsChosenAgain) {
    OpenCalibrationPage(2);
    auto* selector = Control<QComboBox>("cbAgilentSelector");
    selector->setFocus();
    // From no selection (-1) the first key goes to entry 0, the second to entry 1.
    QTest::keyClick(selector, Qt::Key_Down);
    QTest::keyClick(selector, Qt::Key_Down);
    ASSERT_EQ(selector->currentText(), "localhost (MY-SIM-2)");
    QTest::mouseClick(Control<QPushButton>("btnConnectAgilent"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return Caption("AgilentLabel") == "Connected"; }));
    // The old window must be gone before the next is built. Assigning over it in CreateForm would
    // construct the new one first, with the old still alive.
    form.reset();

    // The meter is still listening, so the list comes out the same, port included; the choice must
    // be there without connecting.
    CreateForm(slCalibration, Meters(2));
    EXPECT_EQ(Control<QComboBox>("cbAgilentSelector")->currentText(), "localhost (MY-SIM-2)");
}

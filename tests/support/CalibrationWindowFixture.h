// The main window on its CALIBRATION page against the simulated instrument,
// meter and generator in this process, the instrument's input wired to the
// generator's output: the calibration tests' bench, driven by real mouse and
// key events. The certificate maker is a fake that counts its calls unless a
// test asks for the program's own.
#pragma once

#include "AgilentHandler.h"
#include "AgilentMeters.h"
#include "BenchVoltage.h"
#include "CalibrationPage.h"
#include "CalibrationPanels.h"
#include "CalibrationWindowFlow.h"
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
#include "HidDevices.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "SimulatedGenerator.h"
#include "SimulatedInstrument.h"
#include "SimulatedMeter.h"
#include "VGWords.h"
#include "WaitFor.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace pyralo::test {

// Counts the certificate maker's calls; fails when told to, like a missing template.
class TRecordingCertificate : public ICalibrationCertificate {
public:
    QStringList Failures; // one message per call to fail, in order
    QList<TCalibrationRecord> Records;
    TCertificateFiles make(const TCalibrationRecord& record) override {
        Records << record;
        if (!Failures.isEmpty())
            throw std::runtime_error(Failures.takeFirst().toStdString());
        TCertificateFiles files;
        files.Workbook = QStringLiteral("/certs/PY-1.xlsx");
        files.Pdf = QStringLiteral("/certs/PY-1.pdf");
        files.Json = QStringLiteral("/certs/PY-1.json");
        files.PrintJob = QStringLiteral("7");
        return files;
    }
};

class CalibrationWindowFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TBenchVoltage> bench = std::make_shared<TBenchVoltage>();
    TSimulatedMeter meter{bench};
    TSimulatedGenerator generator{bench};
    QList<TSerialDeviceInfo> devices;
    std::unique_ptr<TSimulatedInstrument> sim;
    TFakeUserDialogs* dialogs = nullptr;
    std::shared_ptr<TRecordingCertificate> certificate = std::make_shared<TRecordingCertificate>();
    std::unique_ptr<TMainForm> form;
    // The instrument's input is wired to the generator's output.
    QTimer wire;
    // The program's own printer list and certificate maker instead of the fakes.
    bool realCertificate = false;
    QString firstPrinter = QStringLiteral("Lab-Printer");
    // The administrator's [Records] Database (the lab's server); empty: none.
    QString labDatabase;
    // Called as soon as the window is made, before anything happens in it.
    std::function<void()> formMade;

    QString Socket() const { return dir.filePath(QStringLiteral("vg")); }

    TAgilentList Meters() {
        TAgilentList list;
        list.FileFound = true;
        TAgilent m;
        m.Hostname = QStringLiteral("127.0.0.1");
        m.SerialNumber = QStringLiteral("MY-SIM-1");
        m.CalibrationDocument = QStringLiteral("CAL-2024-17");
        m.Port = meter.Listen();
        list.Meters = {m};
        return list;
    }

    // A unit that reads 1234 counts at 0 V and 0.2 % high.
    static TInstrumentState Unit() {
        TInstrumentState state = TInstrumentState::defaults();
        state.FrontEnd.OffsetCounts = 1234;
        state.FrontEnd.GainErrorPpm = 2000;
        return state;
    }

    void OpenCalibrationPage(TInstrumentState state = Unit()) {
        sim = std::make_unique<TSimulatedInstrument>(std::move(state));
        sim->setCalibrationRate(250);
        sim->start();
        QObject::connect(&wire, &QTimer::timeout, [this] { sim->setInputVolts(bench->Get()); });
        wire.start(2);

        TMainFormOptions options = TestFormOptions(dir, slCalibration, devices, dialogs);
        if (!labDatabase.isEmpty()) {
            TIniFile service(options.GlobalData->ServiceFileName());
            service.WriteString(QStringLiteral("Records"), QStringLiteral("Database"), labDatabase);
            service.UpdateFile();
        }
        options.Meters = Meters();
        options.MetersFolder = dir.path();
        options.GeneratorSpec = QStringLiteral("unix:") + Socket();
        options.HidEnumerator = MakeSocketHidEnumerator(Socket(), VG_VENDOR_ID, VG_PRODUCT_ID);
        if (!realCertificate) {
            options.Printers = [] {
                return QStringList{QStringLiteral("Lab-Printer"), QStringLiteral("Office")};
            };
            options.Certificate = certificate;
        }
        form = std::make_unique<TMainForm>(std::move(options));
        if (formMade)
            formMade();
        form->OpenUrl = [](const QUrl&) {};
        form->VGData().SetInitDelay(20);
        form->VGData().HidDevices().SetPollInterval(50);
        form->show();

        devices = {InstrumentCable(sim->devicePath())};
        form->CommsData().FTDIDetector().CheckForDeviceChanges();
        QTest::mouseClick(Control<QPushButton>("btnConnect"), Qt::LeftButton);
        ASSERT_TRUE(form->CommsData().Connected());
        QTest::mouseClick(Control<QPushButton>("btnConfigure"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([this] { return form->tsCalibratePyralo->isVisible(); }));
        // The meter came with the page.
        form->AgilentHandler().SetPeriod(10);
    }

    template <class T = QWidget> T* Control(const char* name) {
        auto* control = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Caption(const char* name) { return Control<QLabel>(name)->text(); }
    bool Enabled(const char* name) { return Control(name)->isEnabled(); }
    void Click(const char* name) { QTest::mouseClick(Control<QPushButton>(name), Qt::LeftButton); }

    void PlugGeneratorAndConnectMeter() {
        generator.Start(Socket());
        ASSERT_TRUE(WaitFor(
            [this] { return Caption("VGConnectedLabel") == "Voltage generator attached"; }));
        auto* selector = Control<QComboBox>("cbAgilentSelector");
        selector->setFocus();
        QTest::keyClick(selector, Qt::Key_Down);
        Click("btnConnectAgilent");
        ASSERT_TRUE(WaitFor([this] { return form->AgilentHandler().Online(); }));
    }

    // The operator's part: name typed, printer picked with the keyboard.
    void NameOperatorAndPrinter() {
        auto* name = Control<QLineEdit>("leOperatorName");
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("A. Tester"));
        auto* printers = Control<QComboBox>("cmbPrinters");
        printers->setFocus();
        QTest::keyClick(printers, Qt::Key_Down);
        ASSERT_EQ(printers->currentText(), firstPrinter);
    }

    // A whole calibration from the page with the program's own printer list and
    // certificate maker: the certificate into folder, printed on "CertPDF" (a
    // private CUPS server the test names in CUPS_SERVER). Returns at its end.
    void CalibrateWithTheProgramsCertificate(const QString& folder) {
        realCertificate = true;
        firstPrinter = QStringLiteral("CertPDF");
        ASSERT_TRUE(QDir().mkpath(folder));
        OpenCalibrationPage();
        form->SetupForm().adeDefaultRegistrationsFolder->SetText(folder);
        PlugGeneratorAndConnectMeter();
        NameOperatorAndPrinter();
        Click("btnNewCalibration");
        ASSERT_TRUE(form->CalibrationFlow().Running())
            << dialogs->Informations.join('\n').toStdString();
        ASSERT_TRUE(WaitFor([this] { return !form->CalibrationFlow().Running(); }, 150000));
    }

    QString Factor(int row, int column) {
        return form->findChild<TCalibrationPagePanels*>()->FactorCell(row, column);
    }
    TResultsFrame* Frame(const char* name) {
        return form->CalibrationFlow().ResultsForm().findChild<TResultsFrame*>(name);
    }
};
} // namespace pyralo::test

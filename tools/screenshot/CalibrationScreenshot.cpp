// Pictures of the CALIBRATION page for the documentation: the main window on
// a bench of the three simulators (instrument, meter, generator), a
// calibration started from the page, grabbed while it runs and when it has
// finished (the results in front), and the results pane alone. Runs on any Qt platform (offscreen too).
//   pyralo-calibration-screenshot OUTDIR
// writes OUTDIR/screenshot-calibration-running.png, screenshot-calibration.png
// and screenshot-calibration-results.png.
#include "AgilentHandler.h"
#include "CalibrationWindowFlow.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "dmVG.h"
#include "frmCalibrationResults.h"
#include "frmMain.h"
#include "FTDI_VCOM.h"
#include "HidDevices.h"
#include "IniFile.h"
#include "RunCertificate.h"
#include "ScreenshotSupport.h"
#include "SimulatedGenerator.h"
#include "SimulatedInstrument.h"
#include "SimulatedMeter.h"
#include "UserDialogs.h"
#include "VGWords.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

using namespace pyralo;
using namespace pyralo::screenshot;

namespace {

// The certificate files without a printout.
class TFilesOnly : public ICalibrationCertificate {
public:
    explicit TFilesOnly(QString folder) : FFolder(std::move(folder)) {}
    TCertificateFiles make(const TCalibrationRecord& record) override {
        // The writer is built anew for each record, so nothing but the folder carries over from
        // one certificate to the next.
        return TRunCertificate(FFolder, {}).make(record);
    }

private:
    QString FFolder;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The result is not looked at here: a folder that cannot be made shows up later, when Save
    // fails and the exit code becomes 1.
    QDir().mkpath(out);
    // Declared ahead of the simulators and the window, so it is destroyed after them and their
    // files keep their folder until they are gone.
    QTemporaryDir dir;

    // One voltage for the whole bench: the meter and the generator hold this same object, and the
    // timer below copies it to the instrument's input.
    auto bench = std::make_shared<TBenchVoltage>();
    TSimulatedMeter meter(bench);
    // 0.4 microvolt peak, in volts as SetNoise takes it.
    meter.SetNoise(0.0000004);
    TSimulatedGenerator generator(bench);
    TInstrumentState state = TInstrumentState::defaults();
    state.FrontEnd.OffsetCounts = 1234;
    // 2000 ppm is 0.2 %, or 2 mV on a reading of 1 V.
    state.FrontEnd.GainErrorPpm = 2000;
    TSimulatedInstrument sim(state);
    sim.setCalibrationRate(60);
    sim.start();
    QTimer wire;
    // The timer fires only while events are processed, so the instrument follows the bench during
    // Wait and not between the plain statements of main. The captured bench and simulator are
    // declared earlier and so outlive the timer.
    QObject::connect(&wire, &QTimer::timeout, [&] { sim.setInputVolts(bench->Get()); });
    wire.start(5);

    const QString serviceFile = dir.filePath(QStringLiteral("service.ini"));
    TIniFile service(serviceFile);
    service.WriteInteger(TGlobalData::ServiceSection, TGlobalData::ServiceLevelKey, slCalibration);
    // The service level is written out before TGlobalData is given the same file.
    service.UpdateFile();
    const QString socket = dir.filePath(QStringLiteral("vg"));
    // Empty while the window is built. The enumerator reads this list by reference, so filling it
    // later and checking for changes acts as plugging in the cable; the list must outlive the
    // window.
    QList<TSerialDeviceInfo> devices;
    TMainFormOptions options;
    options.Parts = &LinkedWindowParts();
    options.Enumerator = std::make_unique<TListedSerialEnumerator>([&] { return devices; });
    options.Dialogs = std::make_unique<TPrintingDialogs>();
    options.GlobalData =
        std::make_unique<TGlobalData>(dir.filePath(QStringLiteral("PYRALO.ini")), serviceFile);
    TAgilentList meters;
    // The list names the port that Listen picked, so the meter is already listening before the
    // window exists.
    meters.FileFound = true;
    meters.Meters = {TAgilent{QStringLiteral("127.0.0.1"), QStringLiteral("MY-SIM-1"),
                              QStringLiteral("CAL-2024-17"), meter.Listen()}};
    options.Meters = meters;
    options.MetersFolder = dir.path();
    // The specification and the enumerator must name the same socket. Nothing serves it until
    // generator.Start further down.
    options.GeneratorSpec = QStringLiteral("unix:") + socket;
    options.HidEnumerator = MakeSocketHidEnumerator(socket, VG_VENDOR_ID, VG_PRODUCT_ID);
    options.Printers = [] { return QStringList{QStringLiteral("Lab-Printer")}; };
    options.Certificate = std::make_shared<TFilesOnly>(dir.path());
    TMainForm form(std::move(options));
    // Links the window wants opened go nowhere, so no browser starts during the run.
    form.OpenUrl = [](const QUrl&) {};
    form.VGData().SetInitDelay(20);
    form.VGData().HidDevices().SetPollInterval(50);
    // As large as the program makes it on the screen it is given (the script
    // gives it a laptop's).
    form.show();

    devices = {InstrumentCable(sim.devicePath())};
    form.CommsData().FTDIDetector().CheckForDeviceChanges();
    // The name must be the object name of a QPushButton that the window already has.
    const auto click = [&](const char* name) {
        form.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    };
    click("btnConnect");
    click("btnConfigure");
    // The meter comes with the CALIBRATION page.
    form.AgilentHandler().SetPeriod(25);
    generator.Start(socket);
    auto* selector = form.findChild<QComboBox*>(QStringLiteral("cbAgilentSelector"));
    selector->setCurrentIndex(0);
    // Wait keeps the event loop turning, which the timers need, and returns as soon as the
    // condition holds. On a timeout the comma expression prints the message and yields exit code
    // 1.
    if (!Wait([&] { return form.VGData().Open(); }, 10000))
        return std::fprintf(stderr, "the generator did not attach\n"), 1;
    click("btnConnectAgilent");
    if (!Wait([&] { return form.AgilentHandler().Online(); }, 10000))
        return std::fprintf(stderr, "the meter did not connect\n"), 1;
    form.findChild<QLineEdit*>(QStringLiteral("leOperatorName"))
        ->setText(QStringLiteral("A. Tester"));
    form.findChild<QComboBox*>(QStringLiteral("cmbPrinters"))->setCurrentIndex(0);
    click("btnNewCalibration");
    // The trailing space in the text awaited below keeps "Step 10 " from matching a step such as
    // 100.
    auto* status = form.findChild<QLabel*>(QStringLiteral("stCalibrationStatus"));
    // A full-scale point of the first cycle, with the chart filled.
    if (!Wait([&] { return status->text().startsWith(QStringLiteral("Step 10 ")); }, 120000))
        return std::fprintf(stderr, "the calibration did not get to step 10: %s\n",
                            qPrintable(status->text())),
               1;
    // A condition that is never true makes this a plain pause of 1.5 s with events still handled;
    // the false it returns means nothing.
    Wait([] { return false; }, 1500);
    bool ok = Save(&form, QDir(out).filePath(QStringLiteral("screenshot-calibration-running.png")));
    if (!Wait([&] { return !form.CalibrationFlow().Running(); }, 300000))
        return std::fprintf(stderr, "the calibration did not finish\n"), 1;
    auto* certificate = form.findChild<QLabel*>(QStringLiteral("lblCertificate"));
    // Running out of time here is no failure: the picture is then taken with the label still
    // empty.
    Wait([&] { return !certificate->text().isEmpty(); }, 120000);
    Wait([] { return false; }, 500);
    // Save stands before ok, so this picture is attempted even when the one before it failed.
    ok = Save(&form, QDir(out).filePath(QStringLiteral("screenshot-calibration.png"))) && ok;
    ok = Save(&form.CalibrationFlow().ResultsForm(),
              QDir(out).filePath(QStringLiteral("screenshot-calibration-results.png"))) &&
         ok;
    return ok ? 0 : 1;
}

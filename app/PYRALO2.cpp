// Program start. The options (ProgramOptions.h) are for demos, tests and
// measurements; --demo runs the program against a simulated instrument and
// calibration bench.
#include "DemoCableMenu.h"
#include "DemoInstrument.h"
#include "frmMain.h"
#include "HidDevices.h"
#include "LocalRecords.h"
#include "ProgramOptions.h"
#include "ProgramStyle.h"
#include "SplashScreen.h"
#include "StationRecorder.h"
#include "StopSignals.h"
#include "Version.h"
#include "VGWords.h"
#include "WindowPartsModule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

using namespace pyralo;

int main(int argc, char* argv[]) {
    // Past a file-size limit a write should fail and the export say so, not end the
    // program with a core dump and a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setStyle(new TProgramStyle);
    QApplication::setApplicationName(QStringLiteral("PYRALO2"));
    QApplication::setApplicationDisplayName(QStringLiteral("PYRALO 2.0"));
    // Desktops match the window to the installed menu entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tolvik.pyralo2"));
    QApplication::setApplicationVersion(TVersionResource().VersionInfo().FileVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(ProgramDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const TProgramOption& option : ProgramOptions)
        parser.addOption(option.ValueName
                             ? QCommandLineOption(QString::fromLatin1(option.Name),
                                                  QString::fromLatin1(option.Description),
                                                  QString::fromLatin1(option.ValueName))
                             : QCommandLineOption(QString::fromLatin1(option.Name),
                                                  QString::fromLatin1(option.Description)));
    parser.process(app);
    const QString demo = QStringLiteral("demo");
    const QString demoState = QStringLiteral("demo-state");
    const QString demoConnect = QStringLiteral("demo-autoconnect");
    const QString noSplash = QStringLiteral("no-splash");
    const QString quitAfterShow = QStringLiteral("quit-after-show");

    std::unique_ptr<TDemoInstrument> demoInstrument;
    std::unique_ptr<QObject> demoBench;
    TMainFormOptions options;
    if (parser.isSet(demo)) {
        try {
            demoInstrument = std::make_unique<TDemoInstrument>(parser.value(demoState));
            TDemoBenchParts bench =
                ProgramWindowParts().CreateDemoBench(&demoInstrument->Instrument());
            options.Meters = bench.Meters;
            options.GeneratorSpec = bench.GeneratorSpec;
            options.HidEnumerator =
                MakeSocketHidEnumerator(bench.GeneratorSocket, VG_VENDOR_ID, VG_PRODUCT_ID);
            demoBench = std::move(bench.Bench);
        } catch (const std::exception& error) {
            QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                                  QStringLiteral("The simulated instrument could not start: %1")
                                      .arg(QString::fromUtf8(error.what())));
            return 1;
        }
        options.Enumerator = demoInstrument->CableEnumerator();
        // The simulated instrument's events are the demo's own.
        SetStationRecordsPath(DemoRecordsPath());
        options.PushRecords = false;
    }

    if (!parser.isSet(noSplash))
        (new TSplashScreen(SplashVersionText(TVersionResource().VersionInfo())))->ShowFor(SplashMilliseconds);

    int result = 0;
    {
        TMainForm MainForm(std::move(options));
        MainForm.show();
        // No spare port dialog is made here: nothing would use it (the connect
        // flow makes its own), and under X11 its buttons' icons alone, looked up
        // in the desktop's icon theme, cost nearly a third of the start.
        if (demoInstrument)
            InstallDemoCableMenu(MainForm, *demoInstrument);

        if (parser.isSet(demo) && parser.isSet(demoConnect))
            QTimer::singleShot(0, &MainForm, [&MainForm] {
                if (auto* connect = MainForm.findChild<QAbstractButton*>(QStringLiteral("btnConnect")))
                    connect->click();
            });
        if (parser.isSet(quitAfterShow))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        // Ended by a signal, the program leaves the hardware as closing the window
        // would, asking nothing, and exits with 128 + the signal's number.
        const TStopSignals stop;
        QObject::connect(&stop, &TStopSignals::stopRequested, &MainForm, [&MainForm](int signal) {
            std::fprintf(stderr, "PYRALO2: stopped by %s.\n", TStopSignals::Name(signal));
            MainForm.StopForSignal([] { QCoreApplication::exit(); });
        });
        result = QApplication::exec();
        if (stop.Received())
            result = TStopSignals::ExitStatus(stop.Received());
    }
    return result;
}

// Program start. Options (all for demos, tests and measurements):
//   --demo               a simulated instrument stands in for the cable, and a
//                        simulated generator and meter for the calibration bench
//   --demo-state FILE    its state file instead of the built-in one
//   --demo-autoconnect   press CONNECT once the window is up (with --demo)
//   --no-splash          no splash screen
//   --quit-after-show    leave as soon as the main window has been shown
#include "DemoBench.h"
#include "DemoCableMenu.h"
#include "DemoInstrument.h"
#include "HidDevices.h"
#include "VGWords.h"
#include "SplashScreen.h"
#include "Version.h"
#include "frmMain.h"
#include "frmSelectCOMPort.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <exception>
#include <memory>

using namespace pyralo;

int main(int argc, char* argv[]) {
    // Past a file-size limit a write should fail and the export say so, not end the
    // program with a core dump and a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PYRALO2"));
    QApplication::setApplicationDisplayName(QStringLiteral("PYRALO 2.0"));
    QApplication::setApplicationVersion(TVersionResource().VersionInfo().FileVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Service and data tool for the PYRALO instrument."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Use a simulated instrument."));
    const QCommandLineOption demoState(QStringLiteral("demo-state"),
                                       QStringLiteral("State file of the simulated instrument."),
                                       QStringLiteral("file"));
    const QCommandLineOption demoConnect(QStringLiteral("demo-autoconnect"),
                                         QStringLiteral("Connect to the simulated instrument at start."));
    const QCommandLineOption noSplash(QStringLiteral("no-splash"), QStringLiteral("Do not show the splash screen."));
    const QCommandLineOption quitAfterShow(QStringLiteral("quit-after-show"),
                                           QStringLiteral("Quit as soon as the main window is shown."));
    parser.addOptions({demo, demoState, demoConnect, noSplash, quitAfterShow});
    parser.process(app);

    std::unique_ptr<TDemoInstrument> demoInstrument;
    std::unique_ptr<TDemoBench> demoBench;
    TMainFormOptions options;
    if (parser.isSet(demo)) {
        try {
            demoInstrument = std::make_unique<TDemoInstrument>(parser.value(demoState));
            demoBench = std::make_unique<TDemoBench>(&demoInstrument->Instrument());
            options.Meters = demoBench->Meters();
            options.GeneratorSpec = demoBench->GeneratorSpec();
            options.HidEnumerator =
                MakeSocketHidEnumerator(demoBench->GeneratorSocket(), VG_VENDOR_ID, VG_PRODUCT_ID);
        } catch (const std::exception& error) {
            QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                                  QStringLiteral("The simulated instrument could not start: %1")
                                      .arg(QString::fromUtf8(error.what())));
            return 1;
        }
        options.Enumerator = demoInstrument->CableEnumerator();
    }

    if (!parser.isSet(noSplash))
        (new TSplashScreen(SplashVersionText(TVersionResource().VersionInfo())))->ShowFor(SplashMilliseconds);

    int result = 0;
    {
        TMainForm MainForm(std::move(options));
        MainForm.show();
        TSelectCOMPortForm SelectCOMPortForm(&MainForm); // the spare one; the connect flow makes its own
        if (demoInstrument)
            InstallDemoCableMenu(MainForm, *demoInstrument);

        if (parser.isSet(demo) && parser.isSet(demoConnect))
            QTimer::singleShot(0, &MainForm, [&MainForm] {
                if (auto* connect = MainForm.findChild<QAbstractButton*>(QStringLiteral("btnConnect")))
                    connect->click();
            });
        if (parser.isSet(quitAfterShow))
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        result = QApplication::exec();
    }
    return result;
}

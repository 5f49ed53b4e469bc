// CPU of the main window while it only polls the reference meter: the demo
// instrument connected, the demo bench's meter read every 500 ms (the
// program's own period), on the CALIBRATION page or on the main page. The
// process's user + system time over a quiet period, as a share of one core.
//
//   idle_page calibration|main [SECONDS] [SETTLE]
//
// The CALIBRATION page needs the calibration service level: this program gives
// its window a service file of its own in a temporary folder (it is a
// measurement, never installed), as the tests do.
#include "AgilentHandler.h"
#include "DemoBench.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "dmGlobalData.h"
#include "frmMain.h"
#include "HidDevices.h"
#include "IniFile.h"
#include "VGWords.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace pyralo;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop (blocking in it, as the program does) for ms.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        RunFor(20);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || (args[1] != "calibration" && args[1] != "main")) {
        std::fprintf(stderr, "usage: idle_page calibration|main [SECONDS] [SETTLE]\n");
        return 2;
    }
    const bool calibrationPage = args[1] == "calibration";
    const int seconds = args.size() > 2 ? args[2].toInt() : 60;
    const int settle = args.size() > 3 ? args[3].toInt() : 10;

    QTemporaryDir dir;
    const QString serviceFile = dir.filePath(QStringLiteral("service.ini"));
    {
        TIniFile service(serviceFile);
        service.WriteInteger(TGlobalData::ServiceSection, TGlobalData::ServiceLevelKey,
                             slCalibration);
        service.UpdateFile();
    }
    TDemoInstrument demo;
    TDemoBench bench(&demo.Instrument());
    TMainFormOptions options;
    options.Parts = &LinkedWindowParts();
    options.GlobalData = std::make_unique<TGlobalData>(dir.filePath(QStringLiteral("PYRALO.ini")),
                                                       serviceFile, ::geteuid());
    options.Enumerator = demo.CableEnumerator();
    options.Meters = bench.Meters();
    options.GeneratorSpec = bench.GeneratorSpec();
    options.HidEnumerator =
        MakeSocketHidEnumerator(bench.GeneratorSocket(), VG_VENDOR_ID, VG_PRODUCT_ID);
    TMainForm form(std::move(options));
    form.show();

    const auto click = [&](const char* name) {
        auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (!button || !RunUntil([button] { return button->isEnabled(); }, 10000)) {
            std::fprintf(stderr, "%s is not there or not enabled\n", name);
            std::exit(1);
        }
        button->click();
    };
    click("btnConnect");
    if (!RunUntil([&] { return form.CommsData().Connected(); }, 10000)) {
        std::fprintf(stderr, "not connected\n");
        return 1;
    }
    // The meter is connected on the CALIBRATION page (made when first shown); for
    // the main page's case the PYRALO page is in front again afterwards.
    click("btnConfigure");
    // The demo bench's only meter is chosen already.
    click("btnConnectAgilent");
    if (!RunUntil([&] { return form.AgilentHandler().Online(); }, 10000)) {
        std::fprintf(stderr, "the meter is not online\n");
        return 1;
    }
    if (!calibrationPage)
        form.PageControl->setCurrentWidget(form.tsPyralo);
    RunFor(settle * 1000);
    const double start = CpuSeconds();
    RunFor(seconds * 1000);
    const double used = CpuSeconds() - start;
    std::printf("%s page, meter polled every 500 ms: %.2f s CPU in %d s = %.3f %% of one core\n",
                calibrationPage ? "CALIBRATION" : "main", used, seconds, 100 * used / seconds);
    return 0;
}

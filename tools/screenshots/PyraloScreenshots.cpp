// The documentation's screenshots, made from the real windows: the main window
// connected to the simulated instrument, a download in progress, the data explorer
// with a full sensor set, with its totals per hour and with two cursors, and the
// main window under a dark theme. Run under a
// display (scripts/screenshot.sh runs it under Xvfb):
//   pyralo-screenshots OUTPUT_FOLDER [STATE_FILE]
// Messages that would wait for a click are written to stderr instead.
#include "AgilentMeters.h"
#include "DemoBench.h"
#include "DemoInstrument.h"
#include "dmComms.h"
#include "dmGlobalData.h"
#include "frmExplore.h"
#include "frmMain.h"
#include "frmSetup.h"
#include "FTDI_VCOM.h"
#include "HidDevices.h"
#include "SimulatedInstrument.h"
#include "StationRecorder.h"
#include "TotalsPanel.h"
#include "VGWords.h"

#include <qcustomplot.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace pyralo;

namespace {

class TLoggedDialogs : public IUserDialogs {
public:
    void Information(const QString& text) override { Log("information", text); }
    void Warning(const QString& text) override { Log("warning", text); }
    void ErrorReport(const QString& text) override { Log("error", text); }
    TAnswer Question(const QString& text) override {
        Log("question (answered Yes)", text);
        return TAnswer::Yes;
    }
    std::optional<QString> SaveFileName(const TFileRequest&) override { return std::nullopt; }
    std::optional<QString> OpenFileName(const TFileRequest&) override { return std::nullopt; }
    QStringList OpenFileNames(const TFileRequest&) override { return {}; }
    std::optional<TExportOptions> ExportOptions(const TExportChoices&) override {
        return std::nullopt;
    }
    std::optional<QString> ChoosePort(const QStringList&, int) override { return std::nullopt; }
    std::optional<QColor> ChooseColor(const QColor&) override { return std::nullopt; }
    std::optional<QString> ChooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> ChoosePrinter(const QStringList&, const QString&) override {
        return std::nullopt;
    }
    bool ConfirmOkCancel(const QString& text) override {
        Log("confirmation (answered OK)", text);
        return true;
    }

private:
    static void Log(const char* kind, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", kind, qPrintable(text));
    }
};

// A desktop's dark theme, as Fusion draws it.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // setColor() without a group sets the colour for all groups, the disabled one included. The
    // three disabled colours therefore have to come after the general ones, which would overwrite
    // them.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    return p;
}

// Runs a nested event loop for the given time. Unlike a sleep, this lets painting, timers and
// queued signals go on, so the window is up to date when it is grabbed.
void Settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget& window, const QString& path) {
    const bool saved = window.grab().save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Accepts any kind of button, and does nothing when the window has none of that name.
void Click(QWidget& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name)))
        button->click();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("PYRALO 2.0"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc < 2) {
        std::fprintf(stderr, "usage: pyralo-screenshots OUTPUT_FOLDER [STATE_FILE]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString stateFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir settings;
    // The pictures' events are recorded with the settings, not among the user's records.
    SetStationRecordsPath(settings.filePath(QStringLiteral("records.sqlite")));

    TDemoInstrument demo(stateFile);
    TDemoBench bench(&demo.Instrument());
    TMainFormOptions options;
    options.Parts = &LinkedWindowParts();
    options.Meters = bench.Meters();
    options.GeneratorSpec = bench.GeneratorSpec();
    options.HidEnumerator = MakeSocketHidEnumerator(bench.GeneratorSocket(), VG_VENDOR_ID, VG_PRODUCT_ID);
    options.Enumerator = demo.CableEnumerator();
    options.Dialogs = std::make_unique<TLoggedDialogs>();
    options.GlobalData = std::make_unique<TGlobalData>(settings.filePath(QStringLiteral("PYRALO.ini")),
                                                       settings.filePath(QStringLiteral("service.ini")));
    TMainForm form(std::move(options));
    form.OpenUrl = [](const QUrl&) {};
    // The raw download goes with the settings, not into the user's folders.
    form.SetupForm().adeDefaultRegistrationsFolder->SetText(settings.path());
    form.show();
    Settle();
    Click(form, "btnConnect");
    Settle();
    bool ok = Save(form, out.filePath(QStringLiteral("screenshot-main-window.png")));

    // Shot from inside the download, once about half of it has arrived.
    bool shot = false;
    const TCommsProgressNotification shown = form.CommsData().OnDownloadProgress;
    form.CommsData().OnDownloadProgress = [&](TCommsData* sender, uint32_t progress, uint32_t max, bool error,
                                              const QString& status, bool& cancel) {
        shown(sender, progress, max, error, status, cancel);
        if (!shot && max > 0 && progress * 2 >= max) {
            shot = true;
            QApplication::processEvents();
            ok = Save(form, out.filePath(QStringLiteral("screenshot-download.png"))) && ok;
        }
    };
    Click(form, "btnDownload");
    Settle();
    ok = ok && shot;

    // The registration with the most channels, in a window of a laptop's size.
    const auto explorers = form.findChildren<TExploreForm*>();
    if (explorers.isEmpty()) {
        std::fprintf(stderr, "no explorer opened\n");
        return 1;
    }
    TExploreForm& explorer = *explorers.constFirst();
    int best = 0, bestChannels = -1;
    const auto& series = explorer.Parser().MeasurementSeries();
    for (size_t row = 0; row < series.size(); ++row) {
        int channels = 0;
        for (const TSeriesDef& def : ExplorerSeries())
            channels += series[row].ActiveChannels(def.Channel) ? 1 : 0;
        if (channels > bestChannels) {
            bestChannels = channels;
            best = static_cast<int>(row);
        }
    }
    explorer.resize(1280, 720);
    explorer.lbRegistrations->selectRow(best);
    Settle();
    ok = Save(explorer, out.filePath(QStringLiteral("screenshot-explorer.png"))) && ok;
    // The table sorted by start, and the two May registrations selected together:
    // one time axis, no line across the night between them.
    explorer.lbRegistrations->SortBy(0, Qt::AscendingOrder);
    explorer.SelectRegistrations({1, 2});
    Settle();
    ok = Save(explorer, out.filePath(QStringLiteral("screenshot-explorer-table.png"))) && ok;

    // The totals per hour of the working day with a reference and an analog sensor,
    // the window as wide as the laptop's screen.
    explorer.resize(1366, 720);
    for (size_t row = 0; row < series.size(); ++row)
        if (series[row].ActiveChannelCount() == 2 && series[row].Header().Interval == 60)
            explorer.SelectRegistrations({row});
    explorer.Totals->rbHour->click();
    Settle();
    ok = Save(explorer, out.filePath(QStringLiteral("screenshot-explorer-totals.png"))) && ok;

    // The same day with cursors A at 09:00 and B at 15:00 and what lies between
    // them, the crosshair at the pointer a little after noon.
    const std::vector<size_t> day = explorer.SelectedRegistrations();
    if (!day.empty()) {
        const double start = PlotKey(series[day.front()].StartDateTime());
        explorer.PlaceCursor(TCursorId::A, start + 3 * 3600 + 30);
        explorer.PlaceCursor(TCursorId::B, start + 9 * 3600 + 30);
        QCustomPlot* chart = explorer.Chart;
        const QPointF at(chart->xAxis->coordToPixel(start + 6.3 * 3600),
                         chart->axisRect()->top() + chart->axisRect()->height() * 0.3);
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        Settle();
        ok = Save(explorer, out.filePath(QStringLiteral("screenshot-explorer-cursors.png"))) && ok;
    }
    explorer.MarkSaved();
    explorer.close();

    const QPalette light = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    Settle();
    ok = Save(form, out.filePath(QStringLiteral("screenshot-dark.png"))) && ok;
    QApplication::setPalette(light);

    // The cable pulled out while connected: the banner where the pages were.
    demo.Instrument().stop();
    form.CommsData().FTDIDetector().CheckForDeviceChanges();
    Settle();
    ok = Save(form, out.filePath(QStringLiteral("screenshot-cable-pulled.png"))) && ok;
    return ok ? 0 : 1;
}

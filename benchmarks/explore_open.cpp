// One explorer opened on a raw download file per process, for peak memory and
// CPU time from outside (/usr/bin/time, explore_open.sh):
//
//   explore_open write FILE [STEPS]   write one registration of STEPS one-minute
//                                     steps on all eight channels (default four years)
//   explore_open window               an explorer without data: the window's own
//   explore_open open FILE            "Open download..." of FILE, the explorer shown
//                                     and drawn, then exit once the events are done
//   explore_open write-weeks FOLDER [WEEKS]
//                                     WEEKS weekly downloads (default 208: four
//                                     years), one registration of a week each
//   explore_open open-many FOLDER     every download in FOLDER opened at once (one
//                                     timeline), all registrations selected and drawn
//
// "open" prints the seconds to the first drawn frame and the longest time the
// event loop did not get round to a 10 ms timer meanwhile.
#include "ExplorerFixture.h"
#include "frmExplore.h"
#include "RawDownloadFile.h"

#if __has_include("DownloadOpening.h")
#include "DownloadOpening.h"
#define PYRALO_OPEN_IN_BACKGROUND 1
#endif

#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace pyralo;

namespace {

TExploreContext quietContext() {
    TExploreContext context;
    context.SeriesColour = [](const QString&) { return QColor(Qt::darkBlue); };
    return context;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: explore_open write FILE [STEPS] | write-weeks FOLDER [WEEKS] | window | open FILE"
        " | open-many FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    if (command == QLatin1String("write") && argc >= 3) {
        const size_t steps = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 4 * 525600;
        TRawDownload download;
        download.SerialNumber = QStringLiteral("PY-0012345");
        download.Registrations = bench::WavyMinuteSteps(steps);
        SaveRawDownload(QString::fromLocal8Bit(argv[2]), download);
        return 0;
    }
    if (command == QLatin1String("write-weeks") && argc >= 3) {
        const size_t weeks = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 208;
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        for (size_t w = 0; w < weeks; ++w) {
            TRawDownload download;
            download.SerialNumber = QStringLiteral("PY-0012345");
            download.Registrations =
                bench::WavyMinuteSteps(bench::WeekOfMinutes, w * bench::WeekOfMinutes);
            SaveRawDownload(
                folder.filePath(QStringLiteral("week-%1.pyralo").arg(w, 3, 10, QLatin1Char('0'))),
                download);
        }
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto* form = new TExploreForm(quietContext());
    form->MarkSaved();
    if (command == QLatin1String("window")) {
        form->show();
        QCoreApplication::processEvents();
        form->Chart->replot(QCustomPlot::rpImmediateRefresh);
        QCoreApplication::processEvents();
        delete form;
        return 0;
    }
    const bool many = command == QLatin1String("open-many");
    if ((command != QLatin1String("open") && !many) || argc < 3)
        return usage();
    const QString file = QString::fromLocal8Bit(argv[2]);
    QStringList files;
    if (many)
        for (const QString& name :
             QDir(file).entryList({QStringLiteral("*.pyralo")}, QDir::Files, QDir::Name))
            files << QDir(file).filePath(name);

    QElapsedTimer clock, sinceTick;
    clock.start();
    sinceTick.start();
    double stall = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    tick.start(10);
#ifdef PYRALO_OPEN_IN_BACKGROUND
    if (many) {
        std::optional<TOpenedDownloads> opened = OpenDownloadsWithProgress(files, nullptr);
        form->SetData(std::move(opened->Data), {}, opened->Merged.Partial);
        // The whole four years on one time axis.
        std::vector<size_t> all(form->Parser().MeasurementSeries().size());
        for (size_t r = 0; r < all.size(); ++r)
            all[r] = r;
        form->SelectRegistrations(all);
    } else {
        std::optional<TOpenedDownload> opened = OpenDownloadWithProgress(file, nullptr);
        form->SetData(std::move(opened->Data));
    }
#else
    TRawDownload download = LoadRawDownload(file);
    form->SetData(std::move(download.Registrations));
#endif
    form->MarkSaved();
    form->show();
    QCoreApplication::processEvents();
    form->Chart->replot(QCustomPlot::rpImmediateRefresh);
    stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    std::printf("first frame %.3f s, longest stall %.0f ms\n",
                static_cast<double>(clock.nsecsElapsed()) / 1e9, stall);
    QCoreApplication::processEvents();
    delete form;
    return 0;
}

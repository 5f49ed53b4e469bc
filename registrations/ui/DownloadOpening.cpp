/*
 * Loads a raw download and prepares its explorer data, either directly or on a worker thread while
 * a local event loop keeps the caller waiting. The worker and the dialog meet only in one shared
 * state: progress goes out through it, the cancel request comes in. A timer copies the progress to
 * the bar, so the worker never touches a widget.
 */
#include "DownloadOpening.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>

namespace pyralo {

TOpenedDownload OpenDownload(const QString& FileName, const TLoadProgress& Progress) {
    TOpenedDownload opened;
    opened.Download = LoadRawDownload(FileName, Progress);
    opened.Data = PrepareExplorerData(std::move(opened.Download.Registrations));
    opened.Download.Registrations.clear();
    return opened;
}

namespace {

// What the worker and the dialog share; kept alive by both until each is done.
struct TLoadState {
    // The two atomics are used by both threads during the load; Opened and Error are plain, so
    // read them only once the work has finished.
    std::atomic<int> Permille{0};
    std::atomic<bool> Cancel{false};
    std::optional<TOpenedDownload> Opened;
    std::exception_ptr Error;
};

} // namespace

std::optional<TOpenedDownload> OpenDownloadWithProgress(const QString& FileName, QWidget* Parent) {
    auto state = std::make_shared<TLoadState>();
    // Reading the file is most of the work; decoding and the block extremes the rest.
    constexpr int ReadShare = 900;
    QFuture<void> work = QtConcurrent::run([state, FileName] {
        try {
            state->Opened =
                OpenDownload(FileName, [&state = *state](uint64_t Done, uint64_t Total) {
                    // With 500,000 of 2,000,000 done this gives 225; a total of 0 counts as fully
                    // read.
                    state.Permille =
                        Total == 0 ? ReadShare : static_cast<int>(Done * ReadShare / Total);
                    return !state.Cancel;
                });
        } catch (const ERawDownloadCancelled&) {
        } catch (...) {
            state->Error = std::current_exception();
        }
    });

    QProgressDialog progress(QStringLiteral("Opening %1...").arg(QFileInfo(FileName).fileName()),
                             QStringLiteral("Cancel"), 0, 1000, Parent);
    progress.setWindowTitle(QStringLiteral("Open download"));
    progress.setWindowModality(Qt::WindowModal);
    // A small file is open before the dialog would show.
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QObject::connect(&progress, &QProgressDialog::canceled, [state] { state->Cancel = true; });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
        if (!progress.wasCanceled())
            progress.setValue(state->Permille);
    });
    tick.start(50);

    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before setFuture, so the end of the work cannot be missed; finishing just before
    // exec still queues the signal that quits the loop.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);
    if (!work.isFinished())
        loop.exec();
    tick.stop();
    progress.hide();
    // An error wins over Cancel, and a cancel that comes after the last progress call still
    // discards the loaded data.
    if (state->Error)
        std::rethrow_exception(state->Error);
    if (state->Cancel)
        return std::nullopt;
    return std::move(state->Opened);
}

} // namespace pyralo

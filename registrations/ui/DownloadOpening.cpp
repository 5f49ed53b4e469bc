/*
 * Loads downloads and prepares their explorer data, either directly in the caller's thread or on a
 * worker thread behind a progress dialog. The dialog variants hand the plain ones to
 * openWithProgress, which shares one TLoadState between both threads: the worker writes its
 * progress there and reads the cancel flag, while a timer copies the progress to the bar. Result
 * and error are picked up only after the worker has finished.
 */
#include "DownloadOpening.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <exception>
#include <memory>

namespace pyralo {

TOpenedDownloads OpenDownloads(const QStringList& FileNames, const TLoadProgress& Progress) {
    TOpenedDownloads opened;
    opened.Merged = LoadDownloads(FileNames, Progress);
    opened.Data = PrepareExplorerData(std::move(opened.Merged.Download.Registrations));
    // What the move left behind is not relied on: after this the list is certainly empty.
    opened.Merged.Download.Registrations.clear();
    return opened;
}

TOpenedDownload OpenDownload(const QString& FileName, const TLoadProgress& Progress) {
    TOpenedDownload opened;
    opened.Download = LoadRawDownload(FileName, Progress);
    opened.Data = PrepareExplorerData(std::move(opened.Download.Registrations));
    opened.Download.Registrations.clear();
    return opened;
}

namespace {

// What the worker and the dialog share; kept alive by both until each is done.
template <class T> struct TLoadState {
    std::atomic<int> Permille{0};
    std::atomic<bool> Cancel{false};
    // Opened and Error are not atomic: only the worker writes them, and the waiting side reads
    // them once the future has finished.
    std::optional<T> Opened;
    std::exception_ptr Error;
};

// Open(progress) runs on a worker thread; the dialog follows its progress.
template <class T, class Open>
std::optional<T> openWithProgress(const QString& Label, QWidget* Parent, Open open) {
    auto state = std::make_shared<TLoadState<T>>();
    // Reading the files is most of the work; decoding and the block extremes the rest.
    constexpr int ReadShare = 900;
    QFuture<void> work = QtConcurrent::run([state, open] {
        try {
            // With Done 50 of Total 200 the bar gets 50 * 900 / 200 = 225 of 1000; a Total of 0
            // counts as all read. Returning false asks the load to stop.
            state->Opened = open([&state = *state](uint64_t Done, uint64_t Total) {
                state.Permille =
                    Total == 0 ? ReadShare : static_cast<int>(Done * ReadShare / Total);
                return !state.Cancel;
            });
        } catch (const ERawDownloadCancelled&) {
        } catch (...) {
            // Carried over to the waiting thread, which rethrows it; a cancelled load needs no
            // entry here because Cancel already tells it.
            state->Error = std::current_exception();
        }
    });

    QProgressDialog progress(Label, QStringLiteral("Cancel"), 0, 1000, Parent);
    progress.setWindowTitle(QStringLiteral("Open download"));
    progress.setWindowModality(Qt::WindowModal);
    // A small file is open before the dialog would show.
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QObject::connect(&progress, &QProgressDialog::canceled, [state] { state->Cancel = true; });
    QTimer tick;
    // After Cancel the dialog has been reset, and a further setValue could bring it back.
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
        if (!progress.wasCanceled())
            progress.setValue(state->Permille);
    });
    tick.start(50);

    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);
    // If the work ends between this check and exec, the watcher's signal is still queued and quits
    // the loop.
    if (!work.isFinished())
        loop.exec();
    tick.stop();
    progress.hide();
    if (state->Error)
        std::rethrow_exception(state->Error);
    // A cancel that came too late to stop the worker still discards its finished result.
    if (state->Cancel)
        return std::nullopt;
    return std::move(state->Opened);
}

} // namespace

std::optional<TOpenedDownloads> OpenDownloadsWithProgress(const QStringList& FileNames,
                                                          QWidget* Parent) {
    const QString label =
        FileNames.size() == 1
            ? QStringLiteral("Opening %1...").arg(QFileInfo(FileNames.first()).fileName())
            : QStringLiteral("Opening %1 downloads...").arg(FileNames.size());
    return openWithProgress<TOpenedDownloads>(
        label, Parent, [FileNames](const TLoadProgress& p) { return OpenDownloads(FileNames, p); });
}

std::optional<TOpenedDownload> OpenDownloadWithProgress(const QString& FileName, QWidget* Parent) {
    return openWithProgress<TOpenedDownload>(
        QStringLiteral("Opening %1...").arg(QFileInfo(FileName).fileName()), Parent,
        [FileName](const TLoadProgress& p) { return OpenDownload(FileName, p); });
}

} // namespace pyralo

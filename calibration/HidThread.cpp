/*
 * Runs a blocking read loop on its own thread and posts what it reads to the context object's
 * thread. Stopping takes two steps, a request that also wakes the read and then a join. The abort
 * flag is never cleared, so an object that was sent away cannot read again.
 */
#include "HidThread.h"

#include <QMetaObject>

namespace pyralo {

THidThread::THidThread(IHidTransport& transport, QObject* context, TReportHandler onHidData, TEndHandler onEnd)
    : FTransport(transport), FContext(context), FOnHidData(std::move(onHidData)), FOnEnd(std::move(onEnd)) {}

THidThread::~THidThread() {
    GoAway();
    Join();
}

void THidThread::Start() {
    if (FThread.joinable())
        return;
    // Set before the thread exists, so Running is true as soon as Start returns and cannot
    // overwrite the false stored when the loop ends.
    FRunning.store(true);
    FThread = std::thread([this] { Execute(); });
}

void THidThread::GoAway() {
    // The flag goes first, so a read that fails because it was woken is not reported as a device
    // failure.
    FAbortRequest.store(true);
    FTransport.CancelRead();
}

void THidThread::Join() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void THidThread::Execute() {
    QObject* context = FContext;
    std::array<uint8_t, HidDeviceReportSize> report{};
    QString failure;
    while (!FAbortRequest.load()) {
        // A short report leaves no bytes of the previous one behind: after 3 bytes read, the last
        // 6 data bytes are 0.
        report.fill(0);
        const int n = FTransport.ReadReport(report.data(), report.size(), -1);
        if (n == HidReadCancelled)
            break;
        if (n < 0) {
            failure = QStringLiteral("Unable to read from the USB device.");
            break;
        }
        if (n == 0 || FAbortRequest.load())
            continue;
        THidData data{};
        std::copy(report.begin() + 1, report.end(), data.begin());
        const uint8_t reportId = report[0];
        // Posted events to one object are delivered in the order posted.
        if (FOnHidData && context)
            QMetaObject::invokeMethod(
                context, [handler = FOnHidData, reportId, data] { handler(reportId, data); }, Qt::QueuedConnection);
    }
    // Cleared before the end is posted, so the end handler already finds Running false.
    FRunning.store(false);
    if (!failure.isEmpty() && !FAbortRequest.load() && FOnEnd && context)
        QMetaObject::invokeMethod(context, [handler = FOnEnd, failure] { handler(failure); }, Qt::QueuedConnection);
}

} // namespace pyralo

// The reader of one connected HID device: a thread that waits for input reports
// on the device's handle and hands each one, in order, to its owner's thread.
// Its owner stops it with GoAway and joins it (the destructor does both), so no
// reader outlives the handle it reads. Reports are posted, not waited for: a
// reader never waits on the thread that is about to join it.
#pragma once

#include "HidTransport.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace pyralo {

// The data bytes of one report; a report on the wire is the identifier byte
// followed by these.
inline constexpr size_t HidDataSize = 8;
using THidData = std::array<uint8_t, HidDataSize>;
inline constexpr size_t HidDeviceReportSize = 1 + HidDataSize;

class THidThread {
public:
    // Runs on context's thread for each report.
    using TReportHandler = std::function<void(uint8_t reportId, const THidData& data)>;
    // Runs on context's thread once, when the device failed or went away (not
    // when the reader was sent away).
    using TEndHandler = std::function<void(const QString& message)>;

    // The transport must outlive the thread; the handlers run only while
    // context exists.
    THidThread(IHidTransport& transport, QObject* context, TReportHandler onHidData, TEndHandler onEnd);
    ~THidThread();
    THidThread(const THidThread&) = delete;
    THidThread& operator=(const THidThread&) = delete;

    void Start();
    // Asks the reader to stop and wakes a read in progress; the report it was
    // waiting for (if any) is not delivered.
    void GoAway();
    // Waits for the reader to end (GoAway first, or it ends only with the device).
    void Join();
    // The thread is still in its read loop.
    bool Running() const { return FRunning.load(); }

private:
    void Execute();

    IHidTransport& FTransport;
    QObject* FContext;
    TReportHandler FOnHidData;
    TEndHandler FOnEnd;
    std::atomic<bool> FAbortRequest{false};
    std::atomic<bool> FRunning{false};
    std::thread FThread;
};

} // namespace pyralo

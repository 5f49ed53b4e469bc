#include "AgilentPoller.h"

#include "AgilentConnection.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pyralo::agilent;

namespace pyralo {

TAgilentPoller::TAgilentPoller(TAgilentConnection& connection, QObject* parent)
    : QObject(parent), FConnection(connection) {
    FNextPass.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the period is a floor, not a mean.
    FNextPass.setTimerType(Qt::PreciseTimer);
    connect(&FNextPass, &QTimer::timeout, this, &TAgilentPoller::Pass);
    connect(&FConnection, &TAgilentConnection::QueryAnswered, this, [this](TAgilentMeasurementType type, double v) {
        if (!FInPass)
            return;
        emit NewRealtimeData(TAgilentRealtime{type, v});
        EndPass(htReading);
    });
    connect(&FConnection, &TAgilentConnection::QueryRefused, this, [this](const QString& message) {
        if (!FInPass)
            return;
        emit ReadingRefused(message);
        // Handing back the current status leaves it equal to FOldStatus, so no status signal
        // follows.
        EndPass(FAgilentStatus);
    });
    // A meter that stops answering is no longer "Reading".
    connect(&FConnection, &TAgilentConnection::QueryTimedOut, this, [this] {
        if (FInPass)
            EndPass(htNoContact);
    });
    connect(&FConnection, &TAgilentConnection::QueryLost, this, [this] {
        if (FInPass)
            EndPass(htUnexpectedDisconnect);
    });
}

void TAgilentPoller::Start() {
    FRunning = true;
    // With a pass open or the timer armed the chain is already alive, and a second call must not
    // add another pass.
    if (!FInPass && !FNextPass.isActive())
        Pass();
}

void TAgilentPoller::Stop() {
    FRunning = false;
    FNextPass.stop();
}

qint64 TAgilentPoller::PeriodLeftNs() const {
    if (!FPassStart.isValid())
        return 0;
    return static_cast<qint64>(FPeriodMs) * 1000000 - FPassStart.nsecsElapsed();
}

void TAgilentPoller::Pass() {
    if (!FRunning || FInPass)
        return;
    // The timer wakes the thread up to a millisecond before the period is over
    // (see EndPass); the rest is waited out here, so that a pass never starts
    // early and does not start a millisecond late either.
    if (const qint64 left = PeriodLeftNs(); left > 0) {
        if (left > FinishOnTheClockNs) {
            FNextPass.start(static_cast<int>(left / 1000000));
            return;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
    FPassStart.start();
    FOldStatus = FAgilentStatus;
    FInPass = true;
    if (!FOnLine)
        return EndPass(htIdle);
    // A connect in progress has not failed yet: wait for it.
    if (FConnection.ConnectionState() == csConnecting)
        return EndPass(FAgilentStatus);
    if (!FConnection.Connected())
        return EndPass(htUnexpectedDisconnect);
    FConnection.Query(FAgilentMeasurementType);
}

void TAgilentPoller::EndPass(TAgilentStatus status) {
    FInPass = false;
    FAgilentStatus = status;
    if (FAgilentStatus != FOldStatus)
        emit NewAgilentStatus(FAgilentStatus);
    if (!FRunning)
        return;
    // Whole milliseconds from a whole-millisecond elapsed time would start each
    // pass up to a millisecond late (half of one on average), and that adds up:
    // 32 readings of a point would take 16.03 s instead of 16. So the timer is
    // set for the whole milliseconds left less one, and Pass finishes the wait.
    const qint64 left = PeriodLeftNs();
    FNextPass.start(static_cast<int>(std::max<qint64>(0, left / 1000000 - 1)));
}

} // namespace pyralo

/*
 * Runs the poll as a chain of passes in which each pass arms the single-shot timer for the next.
 * Pass opens one and either closes it at once through EndPass or leaves it open for the
 * connection's signals to close. FInPass marks the open pass: it keeps a second from starting and
 * makes signals that arrive outside one count for nothing. Stop does not close an open pass; its
 * result is still reported, but no further pass is armed.
 */
#include "AgilentPoller.h"

#include "AgilentConnection.h"

#include <algorithm>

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

void TAgilentPoller::Pass() {
    if (!FRunning || FInPass)
        return;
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
    const qint64 elapsed = FPassStart.elapsed();
    // With a 500 ms period, a pass of 120 ms is followed after 380 ms and one of 700 ms after 0.
    FNextPass.start(static_cast<int>(std::max<qint64>(0, FPeriodMs - elapsed)));
}

} // namespace pyralo

#include "AgilentHandler.h"

#include "AgilentConnection.h"
#include "AgilentPoller.h"
#include "ScpiText.h"

using namespace pyralo::agilent;

namespace pyralo {

TAgilentHandler::TAgilentHandler(QObject* parent) : QObject(parent) {
    qRegisterMetaType<TConnectionState>();
    qRegisterMetaType<TAgilentStatus>();
    qRegisterMetaType<TAgilentMeasurementType>();
    qRegisterMetaType<TAgilentRealtime>();
    FThread.setObjectName(QStringLiteral("AgilentHandler"));
    FThread.start();
    // The socket and its timers belong to the thread that uses them: made here,
    // moved there before anything runs.
    auto* connection = new TAgilentConnection;
    auto* poller = new TAgilentPoller(*connection);
    poller->setParent(connection);
    connection->moveToThread(&FThread);
    FConnection = connection;
    FPoller = poller;

    FReconnect.setSingleShot(true);
    FReconnect.setInterval(MeterReconnectDelayMs);
    connect(&FReconnect, &QTimer::timeout, this, &TAgilentHandler::Reconnect);
    connect(FConnection, &TAgilentConnection::StateChanged, this, &TAgilentHandler::StateChanged,
            Qt::QueuedConnection);
    connect(FPoller, &TAgilentPoller::NewRealtimeData, this, [this](const TAgilentRealtime& reading) {
        if (FThread.isRunning())
            emit OnNewRealtimeData(reading);
    }, Qt::QueuedConnection);
    connect(FPoller, &TAgilentPoller::NewAgilentStatus, this, [this](TAgilentStatus status) {
        FStatus = status;
        emit OnNewAgilentStatus(status);
    }, Qt::QueuedConnection);
    connect(FPoller, &TAgilentPoller::ReadingRefused, this, &TAgilentHandler::OnReadingRefused,
            Qt::QueuedConnection);
    Post([poller] { poller->Start(); });
}

TAgilentHandler::~TAgilentHandler() { Stop(); }

void TAgilentHandler::StateChanged(TConnectionState state) {
    FState = state;
    switch (state) {
    case csConnected:
        FReconnect.stop();
        FWasConnected = FWanted;
        if (FOnlineWhenConnected)
            SetOnline(true);
        break;
    case csConnectFailed:
        // A meter that was there and is coming back (switched off, cable
        // replugged) is waited for; a first connect that fails is the
        // operator's to retry.
        if (FWanted && FWasConnected) {
            FReconnect.start();
        } else {
            FWanted = false;
            FOnlineWhenConnected = false;
            SetOnline(false);
        }
        break;
    case csDisconnected:
        // Lost, not ended by the operator (Disconnect clears FWanted first).
        if (FWanted && FWasConnected)
            FReconnect.start();
        break;
    case csConnecting:
    case csDisConnecting:
        break;
    }
    emit OnStateChange(state);
}

void TAgilentHandler::Reconnect() {
    // Only from a connection that is over: a report queued before a newer
    // connect must not cut that one short.
    if (!FWanted || !(FState == csDisconnected || FState == csConnectFailed))
        return;
    Post([c = FConnection, meter = FMeter] { c->Connect(meter.Hostname, meter.Port); });
}

template <typename F> void TAgilentHandler::Post(F&& work) {
    if (FConnection)
        QMetaObject::invokeMethod(FConnection, std::forward<F>(work), Qt::QueuedConnection);
}

void TAgilentHandler::Stop() {
    if (!FConnection)
        return;
    // The connection and poller are freed on their own thread, then the thread is joined.
    TAgilentConnection* connection = FConnection;
    FConnection = nullptr;
    FPoller = nullptr;
    connection->disconnect(this);
    FReconnect.stop();
    FWanted = false;
    QMetaObject::invokeMethod(connection, [connection] { delete connection; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}

void TAgilentHandler::Connect(const TAgilent& meter) {
    FMeter = meter;
    FReconnect.stop();
    FWanted = true;
    FWasConnected = false;
    FOnlineWhenConnected = true;
    SetOnline(false);
    SetMeasurementType(tamDCVoltage);
    Post([c = FConnection, meter] { c->Connect(meter.Hostname, meter.Port); });
}

void TAgilentHandler::Disconnect() {
    FReconnect.stop();
    FWanted = false;
    FOnlineWhenConnected = false;
    SetOnline(false);
    Post([c = FConnection] { c->Disconnect(); });
}

void TAgilentHandler::SetDisplayLine(const QString& text) {
    DisplayLineCommand(text); // refused here, where the caller can be told
    Post([c = FConnection, text] { c->SetDisplayLine(text); });
}

void TAgilentHandler::SetOnline(bool online) {
    FOnLine = online;
    Post([p = FPoller, online] { p->SetOnline(online); });
}

void TAgilentHandler::SetMeasurementType(TAgilentMeasurementType type) {
    Post([p = FPoller, type] { p->SetMeasurementType(type); });
}

void TAgilentHandler::SetPeriod(int milliseconds) {
    Post([p = FPoller, milliseconds] { p->SetPeriod(milliseconds); });
}

void TAgilentHandler::SetReadTimeout(int milliseconds) {
    Post([c = FConnection, milliseconds] { c->SetReadTimeout(milliseconds); });
}

void TAgilentHandler::SetConnectTimeout(int milliseconds) {
    Post([c = FConnection, milliseconds] { c->SetConnectTimeout(milliseconds); });
}

} // namespace pyralo

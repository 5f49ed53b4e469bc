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

    connect(FConnection, &TAgilentConnection::StateChanged, this, [this](TConnectionState state) {
        FState = state;
        if (state == csConnected && FOnlineWhenConnected)
            SetOnline(true);
        if (state == csConnectFailed) {
            FOnlineWhenConnected = false;
            SetOnline(false);
        }
        emit OnStateChange(state);
    }, Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(connection, [connection] { delete connection; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}

void TAgilentHandler::Connect(const TAgilent& meter) {
    FMeter = meter;
    FOnlineWhenConnected = true;
    SetOnline(false);
    SetMeasurementType(tamDCVoltage);
    Post([c = FConnection, meter] { c->Connect(meter.Hostname, meter.Port); });
}

void TAgilentHandler::Disconnect() {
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

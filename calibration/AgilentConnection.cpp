#include "AgilentConnection.h"

#include "ScpiText.h"

#include <QLoggingCategory>
#include <QTcpSocket>

using namespace pyralo::agilent;

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcMeter, "pyralo.meter", QtWarningMsg)

// What the socket holds for us at most; a meter that floods waits in its own
// send buffer (TCP flow control) instead of filling this process's memory.
constexpr qint64 SocketReadBuffer = 64 * 1024;

} // namespace

TAgilentConnection::TAgilentConnection(QObject* parent) : QObject(parent), FSocket(new QTcpSocket(this)) {
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FSocket->setReadBufferSize(SocketReadBuffer);
    FConnectTimer.setSingleShot(true);
    FReadTimer.setSingleShot(true);
    connect(&FConnectTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcMeter) << "connect timed out";
        FSocket->abort();
        SetState(csConnectFailed);
    });
    connect(&FReadTimer, &QTimer::timeout, this, &TAgilentConnection::OnReadTimeout);
    connect(FSocket, &QTcpSocket::connected, this, &TAgilentConnection::OnConnected);
    connect(FSocket, &QTcpSocket::errorOccurred, this, &TAgilentConnection::OnSocketError);
    connect(FSocket, &QTcpSocket::disconnected, this, &TAgilentConnection::OnDisconnected);
    connect(FSocket, &QTcpSocket::readyRead, this, &TAgilentConnection::OnReadyRead);
}

TAgilentConnection::~TAgilentConnection() {
    FSocket->disconnect(this);
    FSocket->abort();
}

bool TAgilentConnection::Connected() const {
    return FConnectionState == csConnected && FSocket->state() == QAbstractSocket::ConnectedState;
}

void TAgilentConnection::SetState(TConnectionState state) {
    FConnectionState = state;
    emit StateChanged(state);
}

void TAgilentConnection::Connect(const QString& hostname, quint16 port) {
    if (FConnectionState == csConnected || FConnectionState == csConnecting)
        Disconnect();
    FHostname = hostname;
    FPort = port;
    FReader = TMeterReplyReader();
    SetState(csConnecting);
    // The system's own connect time-out is two minutes; the station gives up sooner.
    FConnectTimer.start(FConnectTimeoutMs);
    FSocket->connectToHost(hostname, port);
}

void TAgilentConnection::Disconnect() {
    FConnectTimer.stop();
    const bool wasOpen = FSocket->state() != QAbstractSocket::UnconnectedState;
    if (wasOpen || FConnectionState == csConnected || FConnectionState == csConnecting) {
        // The socket's own reports during the abort are not news: the state says so.
        SetState(csDisConnecting);
        FSocket->abort();
        if (FPending) {
            EndQuery();
            emit QueryLost();
        }
        SetState(csDisconnected);
    }
}

void TAgilentConnection::SetDisplayLine(const QString& text) {
    const QString command = DisplayLineCommand(text); // refuses line breaks before storing
    FDisplayLine = text;
    if (Connected())
        SendLine(command);
}

void TAgilentConnection::SendLine(const QString& line) {
    qCDebug(lcMeter).noquote() << "->" << line;
    FReader.Sent(line);
    FSocket->write(line.toLatin1() + "\r\n");
}

void TAgilentConnection::Query(TAgilentMeasurementType type) {
    if (!Connected()) {
        emit QueryLost();
        return;
    }
    // Whatever earlier lines left (echoes, a reply that came too late) is no answer to this query.
    FSocket->readAll();
    FPending = true;
    FPendingType = type;
    const QString query = QString::fromLatin1(AgilentQueries[static_cast<size_t>(type)].Line);
    SendLine(query);
    FReader.Begin(query);
    // One deadline for the whole answer: blank lines or a repeated echo do not
    // extend it.
    FReadTimer.start(FReadTimeoutMs);
}

void TAgilentConnection::EndQuery() {
    FPending = false;
    FReader.Cancel();
    FReadTimer.stop();
}

void TAgilentConnection::OnConnected() {
    FConnectTimer.stop();
    // The stored text reaches the display at every connect, before any query
    // that a listener to the state may send at once.
    SendLine(DisplayLineCommand(FDisplayLine));
    SetState(csConnected);
}

void TAgilentConnection::OnSocketError() {
    qCDebug(lcMeter).noquote() << "socket error:" << FSocket->errorString();
    if (FConnectionState == csConnecting) {
        FConnectTimer.stop();
        FSocket->abort();
        SetState(csConnectFailed);
    }
}

void TAgilentConnection::OnDisconnected() {
    if (FConnectionState != csConnected)
        return;
    if (FPending) {
        EndQuery();
        emit QueryLost();
    }
    SetState(csDisconnected);
}

void TAgilentConnection::OnReadyRead() {
    // Read even when no query waits (echoes of display commands, a greeting):
    // the reader drops what it is not waiting for.
    const TMeterReplyReader::TResult result = FReader.Feed(FSocket->readAll());
    if (!FPending || result.Kind == TMeterReplyReader::TResult::Waiting)
        return;
    const TAgilentMeasurementType type = FPendingType;
    EndQuery();
    if (result.Kind == TMeterReplyReader::TResult::Answered) {
        qCDebug(lcMeter) << "<-" << result.Value / 1000.0;
        emit QueryAnswered(type, result.Value);
    } else {
        qCDebug(lcMeter).noquote() << "refused:" << result.Message;
        emit QueryRefused(result.Message);
    }
}

void TAgilentConnection::OnReadTimeout() {
    if (!FPending)
        return;
    EndQuery();
    emit QueryTimedOut();
}

} // namespace pyralo

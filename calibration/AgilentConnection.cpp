#include "AgilentConnection.h"

#include "ScpiText.h"

#include <QLoggingCategory>
#include <QTcpSocket>

using namespace pyralo::agilent;

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcMeter, "pyralo.meter", QtWarningMsg)

// Echoes are recognised among the last few commands sent.
constexpr qsizetype RememberedCommands = 8;
// A reply line longer than this is no meter's reply: the input is garbage.
constexpr qsizetype MaxLineLength = 4096;

} // namespace

TAgilentConnection::TAgilentConnection(QObject* parent) : QObject(parent), FSocket(new QTcpSocket(this)) {
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    FInput.clear();
    FSentLines.clear();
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
        FInput.clear();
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
    FSentLines.append(line);
    while (FSentLines.size() > RememberedCommands)
        FSentLines.removeFirst();
    FSocket->write(line.toLatin1() + "\r\n");
}

void TAgilentConnection::Query(TAgilentMeasurementType type) {
    if (!Connected()) {
        emit QueryLost();
        return;
    }
    // Whatever earlier lines left (echoes, a reply that came too late) is no answer to this query.
    FSocket->readAll();
    FInput.clear();
    FPending = true;
    FPendingType = type;
    SendLine(QString::fromLatin1(AgilentQueries[static_cast<size_t>(type)].Line));
    FReadTimer.start(FReadTimeoutMs);
}

void TAgilentConnection::EndQuery() {
    FPending = false;
    FReadTimer.stop();
}

void TAgilentConnection::OnConnected() {
    FConnectTimer.stop();
    SetState(csConnected);
    // The stored text reaches the display at every connect.
    SendLine(DisplayLineCommand(FDisplayLine));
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
    FInput.clear();
    if (FPending) {
        EndQuery();
        emit QueryLost();
    }
    SetState(csDisconnected);
}

void TAgilentConnection::OnReadyRead() {
    FInput += FSocket->readAll();
    if (!FPending) {
        // Echoes of display commands and other unrequested lines.
        FInput.clear();
        return;
    }
    qsizetype end;
    while (FPending && (end = FInput.indexOf('\n')) >= 0) {
        QString line = QString::fromLatin1(FInput.left(end)).trimmed();
        FInput.remove(0, end + 1);
        qCDebug(lcMeter).noquote() << "<-" << line;
        if (line.isEmpty() || FSentLines.contains(line)) {
            // Each line gets the whole read time-out.
            FReadTimer.start(FReadTimeoutMs);
            continue;
        }
        const TAgilentMeasurementType type = FPendingType;
        EndQuery();
        try {
            const double value = ParseMeterReply(line);
            emit QueryAnswered(type, value);
        } catch (const EAgilentConnectionException& e) {
            emit QueryRefused(e.Message());
        }
    }
    if (FPending && FInput.size() > MaxLineLength) {
        FInput.clear();
        EndQuery();
        emit QueryRefused(QStringLiteral("The meter's reply is not a number: too long."));
    }
}

void TAgilentConnection::OnReadTimeout() {
    if (!FPending)
        return;
    EndQuery();
    emit QueryTimedOut();
}

} // namespace pyralo

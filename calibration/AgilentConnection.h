// The SCPI line client of the reference multimeter on its text port. Nothing in
// it blocks: connect, queries and time-outs are events of the thread it lives on
// (the poller's thread in the program). Lines end with CR LF; the meter echoes
// each command before its reply: what comes before the query's echo (a
// greeting, older echoes) and repeated echoes are skipped. A query has one
// deadline, the read time-out, however many lines come.
#pragma once

#include "AgilentTypes.h"
#include "MeterReplyReader.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace pyralo {

class TAgilentConnection : public QObject {
    Q_OBJECT
public:
    explicit TAgilentConnection(QObject* parent = nullptr);
    ~TAgilentConnection() override;

    agilent::TConnectionState ConnectionState() const { return FConnectionState; }
    bool Connected() const;
    QString Hostname() const { return FHostname; }
    quint16 Port() const { return FPort; }

    void SetConnectTimeout(int milliseconds) { FConnectTimeoutMs = milliseconds; }
    void SetReadTimeout(int milliseconds) { FReadTimeoutMs = milliseconds; }

    // Starts a connection (closing any open one first); StateChanged reports
    // agilent::csConnecting, then agilent::csConnected or agilent::csConnectFailed at the latest after the
    // connect time-out.
    void Connect(const QString& hostname, quint16 port);
    void Disconnect();

    // Stored, and sent at once when connected, else after the next connect.
    // Throws EAgilentConnectionException for a text with a line break.
    void SetDisplayLine(const QString& text);
    QString DisplayLine() const { return FDisplayLine; }

    // Sends one query. Exactly one of QueryAnswered, QueryRefused, QueryTimedOut
    // or QueryLost follows. Waiting input is discarded first.
    void Query(TAgilentMeasurementType type);
    bool QueryPending() const { return FPending; }

signals:
    void StateChanged(pyralo::agilent::TConnectionState state);
    void QueryAnswered(pyralo::TAgilentMeasurementType type, double value);
    // A reply that is no reading (garbage, comma decimal, overload).
    void QueryRefused(const QString& message);
    // No reply within the read time-out.
    void QueryTimedOut();
    // The connection went away while waiting.
    void QueryLost();

private:
    void SetState(agilent::TConnectionState state);
    void SendLine(const QString& line);
    void OnConnected();
    void OnSocketError();
    void OnDisconnected();
    void OnReadyRead();
    void OnReadTimeout();
    void EndQuery();

    QTcpSocket* FSocket;
    QTimer FConnectTimer{this};
    QTimer FReadTimer{this};
    agilent::TConnectionState FConnectionState = agilent::csDisconnected;
    QString FHostname;
    quint16 FPort = DefaultMeterPort;
    QString FDisplayLine;
    int FConnectTimeoutMs = MeterConnectTimeoutMs;
    int FReadTimeoutMs = MeterReadTimeoutMs;
    bool FPending = false;
    TAgilentMeasurementType FPendingType = tamDCVoltage;
    TMeterReplyReader FReader;
};

} // namespace pyralo

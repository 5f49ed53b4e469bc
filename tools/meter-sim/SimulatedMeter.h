// A simulated reference multimeter on its SCPI text port (TCP, loopback): echoes
// every line, answers the measurement queries from the bench voltage plus noise,
// and keeps the text of its second display line. Fault switches make it silent,
// answer garbage, use a comma decimal, report overload, answer late, or drop the
// connection after some queries, or greet each new connection.
#pragma once

#include "BenchVoltage.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <random>

class QTcpServer;
class QTcpSocket;

namespace pyralo {

struct TMeterFaults {
    bool Silent = false;
    bool Garbage = false;
    bool CommaDecimal = false;
    bool Overload = false;
    int DelayMs = 0;
    // Close the connection at this query (counting from 1); 0 never.
    int DropAtQuery = 0;
    // Sent as soon as a client connects, before any echo, as many meters greet.
    QString Greeting;
};

class TSimulatedMeter : public QObject {
    Q_OBJECT
public:
    explicit TSimulatedMeter(std::shared_ptr<TBenchVoltage> bench = nullptr, QObject* parent = nullptr);
    ~TSimulatedMeter() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Throws when it cannot listen.
    quint16 Listen(quint16 port = 0);
    quint16 Port() const;

    TBenchVoltage& Bench() { return *FBench; }
    // Peak of the uniform noise added to each reading, in volts.
    void SetNoise(double volts) { FNoise = volts; }
    TMeterFaults& Faults() { return FFaults; }

    QString DisplayText() const { return FDisplayText; }
    const QStringList& ReceivedLines() const { return FReceived; }
    int Queries() const { return FQueries; }
    int Connections() const { return FConnections; }

signals:
    void DisplayTextChanged(const QString& text);
    void LineReceived(const QString& line);

private:
    void OnNewConnection();
    void OnLine(QTcpSocket* client, const QString& line);
    QByteArray Reading();

    QTcpServer* FServer;
    std::shared_ptr<TBenchVoltage> FBench;
    double FNoise = 0.0;
    TMeterFaults FFaults;
    QString FDisplayText;
    QStringList FReceived;
    int FQueries = 0;
    int FConnections = 0;
    std::mt19937_64 FRandom{12345};
};

// Reads an SCPI string argument ("text with ""quotes"""); nullopt when malformed.
std::optional<QString> ParseScpiString(const QString& argument);

} // namespace pyralo

// The second way to the reference multimeter: a single-threaded module with its
// own TCP client that blocks the calling thread for each step. Connect reads the
// meter's welcome text; GetDCVoltage asks once; GetStabelizedDCVoltage reads until
// a moving window of nine readings has settled. The program itself only creates
// it and disconnects it at close; the polling handler is what the window uses.
//
// Every wait is bounded: the connect by the connect time-out, each reply by the
// read time-out, and the settling by a number of readings, so a dead or noisy
// meter fails a call instead of hanging it.
#pragma once

#include "AgilentTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QDeadlineTimer;
class QTcpSocket;

namespace pyralo {

class TAgilentData : public QObject {
    Q_OBJECT
public:
    // The module's own statuses, apart from the poller's.
    enum TAgilentStatus { tasDisconnected = 0, tasConnected = 1, tasConnectError = 2 };

    // Spread of the window (sample standard deviation, mV) at which it has settled.
    static constexpr double StableSpreadMv = 3.0;
    // Readings taken after the first nine before settling is given up.
    static constexpr int MaxSettlingReadings = 200;

    explicit TAgilentData(QObject* parent = nullptr);
    ~TAgilentData() override;

    std::function<void(double Value)> OnNewDCVoltage; // kept for callers; nothing here raises it
    std::function<void(TAgilentStatus Value)> OnNewAgilentStatus;

    void SetConnectTimeout(int milliseconds) { FConnectTimeoutMs = milliseconds; }
    void SetReadTimeout(int milliseconds) { FReadTimeoutMs = milliseconds; }

    // DNSName is "host", "host:port" or "[v6]:port"; the port defaults to 5024.
    // Reports tasConnected or tasConnectError; a malformed name is a connect error.
    void Connect(const QString& DNSName);
    void Disconnect();
    bool Connected() const;
    // The last line the meter sent after the connect, before any query.
    QString WelcomeText() const { return FWelcome; }

    // One DC voltage reading in millivolts. Throws EAgilentConnectionException when
    // not connected, on a read time-out or a lost connection, and for a reply that
    // is no reading (malformed, comma decimal, overload).
    double GetDCVoltage();
    // The mean of the last nine readings once their spread is at most
    // StableSpreadMv. Any failed reading, or no settling within
    // MaxSettlingReadings further readings, throws EAgilentConnectionException.
    double GetStabelizedDCVoltage();
    // Vin := the stabilised voltage and true; false with Vin unchanged on failure.
    bool GetStableInputVoltage(double& Vin);

    void DoOnNewAgilentStatus(TAgilentStatus Value);

private:
    void SendLine(const QByteArray& line);
    QByteArray ReadLine(const QDeadlineTimer& deadline);

    QTcpSocket* FClient;
    QByteArray FInput;
    QString FWelcome;
    int FConnectTimeoutMs = MeterConnectTimeoutMs;
    int FReadTimeoutMs = MeterReadTimeoutMs;
};

// Mean and sample standard deviation (divisor n - 1) of a full window.
struct TWindowSpread {
    double Mean = 0.0;
    double StdDev = 0.0;
};
TWindowSpread WindowSpread(const std::array<double, 9>& window);

} // namespace pyralo

// The multimeter's thread: its connection and poll loop live there, so the
// window never waits on the meter. Requests are posted to that thread; states,
// statuses and readings come back as queued signals. The destructor (or Stop)
// ends the thread and joins it. A meter that drops a connection it had is
// connected again (after MeterReconnectDelayMs, and again after each failed
// attempt) until the operator disconnects; a first connect that fails is left
// failed, for the operator to see.
#pragma once

#include "AgilentMeters.h"
#include "AgilentTypes.h"

#include <QObject>
#include <QThread>
#include <QTimer>

namespace pyralo {

class TAgilentConnection;
class TAgilentPoller;

class TAgilentHandler : public QObject {
    Q_OBJECT
public:
    explicit TAgilentHandler(QObject* parent = nullptr);
    ~TAgilentHandler() override;

    // Connects to the meter; once connected the poller goes online with DC volts.
    void Connect(const TAgilent& meter);
    void Disconnect();
    // Throws EAgilentConnectionException for a text the meter cannot show.
    void SetDisplayLine(const QString& text);

    void SetOnline(bool online);
    bool Online() const { return FOnLine; }
    void SetMeasurementType(TAgilentMeasurementType type);
    // For tests and measurements; the program keeps the defaults.
    void SetPeriod(int milliseconds);
    void SetReadTimeout(int milliseconds);
    void SetConnectTimeout(int milliseconds);
    void SetReconnectDelay(int milliseconds) { FReconnect.setInterval(milliseconds); }
    // A reconnect is scheduled.
    bool Reconnecting() const { return FReconnect.isActive(); }

    // As last reported by the thread.
    agilent::TConnectionState ConnectionState() const { return FState; }
    bool Connected() const { return FState == agilent::csConnected; }
    TAgilentStatus Status() const { return FStatus; }
    const TAgilent& Meter() const { return FMeter; }

    // Ends the thread and waits for it; nothing is reported afterwards.
    void Stop();
    bool Running() const { return FThread.isRunning(); }

signals:
    void OnStateChange(pyralo::agilent::TConnectionState state);
    void OnNewRealtimeData(pyralo::TAgilentRealtime reading);
    void OnNewAgilentStatus(pyralo::TAgilentStatus status);
    void OnReadingRefused(const QString& message);

private:
    template <typename F> void Post(F&& work);
    void StateChanged(agilent::TConnectionState state);
    void Reconnect();

    QThread FThread;
    TAgilentConnection* FConnection = nullptr;
    TAgilentPoller* FPoller = nullptr;
    agilent::TConnectionState FState = agilent::csDisconnected;
    TAgilentStatus FStatus = htIdle;
    TAgilent FMeter;
    bool FOnLine = false;
    bool FOnlineWhenConnected = false;
    // The operator asked for the meter and has not disconnected it.
    bool FWanted = false;
    // It was connected since; only then is a lost or failed connection retried.
    bool FWasConnected = false;
    QTimer FReconnect{this};
};

} // namespace pyralo

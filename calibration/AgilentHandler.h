// The multimeter's thread: its connection and poll loop live there, so the
// window never waits on the meter. Requests are posted to that thread; states,
// statuses and readings come back as queued signals. The destructor (or Stop)
// ends the thread and joins it.
#pragma once

#include "AgilentMeters.h"
#include "AgilentTypes.h"

#include <QObject>
#include <QThread>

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

    QThread FThread;
    TAgilentConnection* FConnection = nullptr;
    TAgilentPoller* FPoller = nullptr;
    agilent::TConnectionState FState = agilent::csDisconnected;
    TAgilentStatus FStatus = htIdle;
    TAgilent FMeter;
    bool FOnLine = false;
    bool FOnlineWhenConnected = false;
};

} // namespace pyralo

// The poll loop: while online, one query of the selected kind per period (start
// to start; a query that takes longer than the period is followed at once), a
// status per pass, and each reading handed on. Lives on the thread of its
// connection; TAgilentHandler runs both on a thread of their own.
#pragma once

#include "AgilentTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace pyralo {

class TAgilentConnection;

class TAgilentPoller : public QObject {
    Q_OBJECT
public:
    explicit TAgilentPoller(TAgilentConnection& connection, QObject* parent = nullptr);

    void SetOnline(bool online) { FOnLine = online; }
    bool Online() const { return FOnLine; }
    void SetMeasurementType(TAgilentMeasurementType type) { FAgilentMeasurementType = type; }
    void SetPeriod(int milliseconds) { FPeriodMs = milliseconds; }
    TAgilentStatus Status() const { return FAgilentStatus; }

    // Runs the first pass now and keeps going until Stop.
    void Start();
    void Stop();

signals:
    void NewRealtimeData(pyralo::TAgilentRealtime reading);
    void NewAgilentStatus(pyralo::TAgilentStatus status);
    // A reply that is no reading; the status stays as it was.
    void ReadingRefused(const QString& message);

private:
    void Pass();
    void EndPass(TAgilentStatus status);
    // Nanoseconds until a period has gone by since the current pass started.
    qint64 PeriodLeftNs() const;
    // At most this much of a period is waited out on the clock rather than by the timer.
    static constexpr qint64 FinishOnTheClockNs = 2000000;

    TAgilentConnection& FConnection;
    QTimer FNextPass{this};
    QElapsedTimer FPassStart;
    bool FOnLine = false;
    bool FRunning = false;
    bool FInPass = false;
    int FPeriodMs = SCANINTERVAL;
    TAgilentMeasurementType FAgilentMeasurementType = tamACVoltage;
    TAgilentStatus FAgilentStatus = htIdle;
    TAgilentStatus FOldStatus = htIdle;
};

} // namespace pyralo

// Run-time control of the simulator through lines on standard input, so a test
// can change what the instrument sees while a client is connected:
//   set input-volts V    voltage on the analog input
//   set registering 0|1  a registration is (not) running
//   unplug               close the device: the client sees its cable gone
//   replug               open a new device (its path is printed on stdout)
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace pyralo {

class TSimulatedInstrument;

// Applies one line; returns an error text, empty when it was understood.
QString applyControlLine(TSimulatedInstrument& instrument, const QString& line, QString& newDevicePath);

class TControlChannel : public QObject {
    Q_OBJECT
public:
    TControlChannel(TSimulatedInstrument& instrument, int fd, QObject* parent = nullptr);

signals:
    void closed();
    void replugged(const QString& devicePath);
    void error(const QString& message);

private:
    void onReadable();

    TSimulatedInstrument& FInstrument;
    int FFd;
    QByteArray FPending;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace pyralo

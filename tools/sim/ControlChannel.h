// Run-time control of the simulator through lines on standard input, so a test
// can change what the instrument sees while a client is connected:
//   set input-volts V    voltage on the analog input
//   set registering 0|1  a registration is (not) running
//   unplug               close the device: the client sees its cable gone
//   replug               open a new device (its path is printed on stdout)
//   state                print "calibration-mode on" or "calibration-mode off"
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace pyralo {

class TSimulatedInstrument;

// Applies one line; returns an error text, empty when it was understood. A line
// that asks for the state puts its answer in report.
QString applyControlLine(TSimulatedInstrument& instrument, const QString& line,
                         QString& newDevicePath, QString* report = nullptr);

class TControlChannel : public QObject {
    Q_OBJECT
public:
    TControlChannel(TSimulatedInstrument& instrument, int fd, QObject* parent = nullptr);

signals:
    void closed();
    void replugged(const QString& devicePath);
    void reported(const QString& text);
    void error(const QString& message);

private:
    void onReadable();

    TSimulatedInstrument& FInstrument;
    int FFd;
    QByteArray FPending;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace pyralo

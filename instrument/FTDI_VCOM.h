// The cable detector: finds the serial ports of USB adapters with a given vendor and
// product identifier (the instrument's FTDI cable, 0403:6015) and raises OnArrival /
// OnRemove when serial devices come or go and the scan reports true, i.e. a matching
// cable is present or the number of matching cables changed.
// On Linux a port is a device path ("/dev/ttyUSB0").
#pragma once

#include "SerialDeviceEnumerator.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace pyralo {

class TFTDI_VCOM : public QObject {
    Q_OBJECT

public:
    // Watches the system's serial devices through libudev.
    explicit TFTDI_VCOM(QObject* parent = nullptr);
    explicit TFTDI_VCOM(std::unique_ptr<ISerialDeviceEnumerator> enumerator, QObject* parent = nullptr);
    ~TFTDI_VCOM() override;

    // Events; the argument is the detector.
    std::function<void(QObject* sender)> OnArrival;
    std::function<void(QObject* sender)> OnRemove;
    // An exception thrown while handling a device change (by a scan or by the events'
    // handlers) goes here instead of escaping into the event loop; without a
    // handler it is logged as a warning.
    std::function<void(const QString& message)> OnError;

    // Four hex digits, stored in lower case. Setting one scans: OnArrival if the scan
    // reports true, then OnRemove if a second scan reports false.
    QString VendorID() const { return FGetVID; }
    void SetVendorID(const QString& value);
    QString ProductID() const { return FGetPID; }
    void SetProductID(const QString& value);

    QString vz_info() const { return QStringLiteral("VID & PID in hex"); }
    QString version() const { return QStringLiteral("v1.0"); }

    // The last scan: number of matching cables and their device paths, in the
    // enumerator's stable order.
    int Count() const { return FCount; }
    const QStringList& ComArray() const { return FComArray; }

    // True only when both identifiers are set and getCom reports true.
    bool VID_PID_match();
    // Scans for matching cables; true when one is present or the count changed.
    bool getCom();

    // Device-change handling: a serial device arrived / was removed.
    void DeviceArrived();
    void DeviceRemoved();
    // Compares the serial devices present with the last scan and handles what
    // changed. Called on monitor reports and, without a monitor, by the poll timer.
    void CheckForDeviceChanges();

    // Period of the rescan used when the system delivers no device reports.
    void SetPollInterval(int milliseconds) { FPollTimer.setInterval(milliseconds); }
    bool IsPolling() const { return FPollTimer.isActive(); }

private:
    // The poll: enumerates only when the enumerator's change stamp moved.
    void PollForDeviceChanges();
    void RememberDevices(const QList<TSerialDeviceInfo>& devices);
    void ReportError(const QString& message) const;

    std::unique_ptr<ISerialDeviceEnumerator> FEnumerator;
    QString FGetVID;
    QString FGetPID;
    int FCount = 0;
    QStringList FComArray;
    QStringList FKnownDevices; // every serial device of the last enumeration
    QTimer FPollTimer;
    std::optional<QByteArray> FLastStamp;
};

} // namespace pyralo

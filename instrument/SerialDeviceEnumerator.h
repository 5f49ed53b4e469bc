// What the cable watch needs from the system: the serial port devices present, with
// the USB identity of the ones on a USB adapter, and a hint when devices come and go.
// The libudev version is TUdevSerialEnumerator; tests use a fake.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pyralo {

struct TSerialDeviceInfo {
    QString devicePath; // e.g. "/dev/ttyUSB0"
    QString vendorId;   // 4 lower-case hex digits; empty when not on USB
    QString productId;  // the same form
    bool operator==(const TSerialDeviceInfo&) const = default;
};

class ISerialDeviceEnumerator {
public:
    virtual ~ISerialDeviceEnumerator() = default;

    // All serial port devices in a stable order (the same devices always come in the
    // same order); nullopt when the system cannot be asked at all.
    virtual std::optional<QList<TSerialDeviceInfo>> Enumerate() = 0;

    // Arranges for changed() to be called when serial devices are added or removed.
    // False when the system will not deliver such reports; the caller must poll.
    virtual bool Watch(std::function<void()> changed) = 0;

    // A cheap summary of the serial devices present that changes whenever one comes or
    // goes, so a poll need not enumerate when nothing happened; nullopt when there is
    // none (the poll then enumerates every time).
    virtual std::optional<QByteArray> ChangeStamp() { return std::nullopt; }
};

} // namespace pyralo

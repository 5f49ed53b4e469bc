// Serial port devices (hardware-backed ttys, read from sysfs), ordered by device
// number, and the udev monitor for their arrival and removal.
#pragma once

#include "SerialDeviceEnumerator.h"

#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace pyralo {

class TUdevSerialEnumerator : public ISerialDeviceEnumerator {
public:
    TUdevSerialEnumerator();
    ~TUdevSerialEnumerator() override;
    TUdevSerialEnumerator(const TUdevSerialEnumerator&) = delete;
    TUdevSerialEnumerator& operator=(const TUdevSerialEnumerator&) = delete;

    std::optional<QList<TSerialDeviceInfo>> Enumerate() override;
    // Needs a Qt event loop on the calling thread. False without a running udev
    // daemon: the monitor would then never deliver anything.
    bool Watch(std::function<void()> changed) override;
    // The names and inode numbers of /sys/class/tty: one directory read. A device that
    // is removed and added again gets a new inode, so it is seen even under the same name.
    std::optional<QByteArray> ChangeStamp() override;

private:
    void ReceiveEvents();

    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void()> FChanged;
};

} // namespace pyralo

/*
 * Reads the device list from sysfs and uses libudev only to learn that something changed. Watch
 * ties a udev monitor's socket to a Qt notifier, which leads to ReceiveEvents and from there to
 * the stored callback. ChangeStamp works without the monitor, so it still serves a caller for whom
 * Watch returned false.
 */
#include "UdevSerialEnumerator.h"

#include "SysfsTtyScan.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <dirent.h>
#include <fcntl.h>

namespace pyralo {

TUdevSerialEnumerator::TUdevSerialEnumerator()
    : FUdev(udev_new())
{
}

TUdevSerialEnumerator::~TUdevSerialEnumerator()
{
    // The notifier goes first because it watches a descriptor that the monitor owns.
    FNotifier.reset();
    if (FMonitor)
        udev_monitor_unref(FMonitor);
    if (FUdev)
        udev_unref(FUdev);
}

std::optional<QList<TSerialDeviceInfo>> TUdevSerialEnumerator::Enumerate()
{
    return ScanTtyClass();
}

bool TUdevSerialEnumerator::Watch(std::function<void()> changed)
{
    // A repeated call replaces the callback but keeps the running monitor, and returns true.
    FChanged = std::move(changed);
    if (!FUdev || FMonitor)
        return FMonitor != nullptr;

    udev_queue* queue = udev_queue_new(FUdev);
    const bool daemonRunning = queue && udev_queue_get_udev_is_active(queue) > 0;
    if (queue)
        udev_queue_unref(queue);
    if (!daemonRunning)
        return false;

    FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
    if (!FMonitor)
        return false;
    const int fd = udev_monitor_get_fd(FMonitor);
    // The filter is added before receiving is enabled, which puts it in force. The socket must not
    // block, or the draining loop in ReceiveEvents would hang the event loop once it is empty.
    if (udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(FMonitor) < 0 || fd < 0
        || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) {
        udev_monitor_unref(FMonitor);
        FMonitor = nullptr;
        return false;
    }
    FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] { ReceiveEvents(); });
    return true;
}

std::optional<QByteArray> TUdevSerialEnumerator::ChangeStamp()
{
    DIR* folder = ::opendir("/sys/class/tty");
    if (!folder)
        return std::nullopt;
    QByteArray stamp;
    while (const dirent* entry = ::readdir(folder)) {
        stamp.append(entry->d_name);
        // A file name cannot contain a zero byte, so name and inode number cannot run together.
        stamp.append('\0');
        stamp.append(QByteArray::number(quint64(entry->d_ino)));
        stamp.append('\n');
    }
    ::closedir(folder);
    return stamp;
}

void TUdevSerialEnumerator::ReceiveEvents()
{
    // Drain the socket; the watcher rescans once for the whole burst.
    bool any = false;
    while (udev_device* device = udev_monitor_receive_device(FMonitor)) {
        udev_device_unref(device);
        any = true;
    }
    if (any && FChanged)
        FChanged();
}

} // namespace pyralo

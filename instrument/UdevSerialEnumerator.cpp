#include "UdevSerialEnumerator.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace pyralo {

namespace {

QString LowerText(const char* text)
{
    return QString::fromLatin1(text ? text : "").trimmed().toLower();
}

// udev's properties are empty when no udev daemon has processed the device (in a
// container, for instance); the USB device's own sysfs attributes are always there.
QString UsbIdentity(udev_device* tty, udev_device* usbDevice, const char* property, const char* sysattr)
{
    QString value = LowerText(udev_device_get_property_value(tty, property));
    if (value.isEmpty() && usbDevice)
        value = LowerText(udev_device_get_sysattr_value(usbDevice, sysattr));
    return value;
}

} // namespace

TUdevSerialEnumerator::TUdevSerialEnumerator()
    : FUdev(udev_new())
{
}

TUdevSerialEnumerator::~TUdevSerialEnumerator()
{
    FNotifier.reset();
    if (FMonitor)
        udev_monitor_unref(FMonitor);
    if (FUdev)
        udev_unref(FUdev);
}

std::optional<QList<TSerialDeviceInfo>> TUdevSerialEnumerator::Enumerate()
{
    if (!FUdev)
        return std::nullopt;
    udev_enumerate* enumerate = udev_enumerate_new(FUdev);
    if (!enumerate)
        return std::nullopt;
    if (udev_enumerate_add_match_subsystem(enumerate, "tty") < 0 || udev_enumerate_scan_devices(enumerate) < 0) {
        udev_enumerate_unref(enumerate);
        return std::nullopt;
    }

    std::vector<std::pair<dev_t, TSerialDeviceInfo>> found;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        udev_device* tty = udev_device_new_from_syspath(FUdev, udev_list_entry_get_name(entry));
        if (!tty)
            continue;
        const char* node = udev_device_get_devnode(tty);
        // Virtual terminals and pseudo-terminals have no parent device: not ports.
        if (node && udev_device_get_parent(tty)) {
            udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
            found.emplace_back(udev_device_get_devnum(tty),
                               TSerialDeviceInfo{QString::fromLocal8Bit(node),
                                                 UsbIdentity(tty, usbDevice, "ID_VENDOR_ID", "idVendor"),
                                                 UsbIdentity(tty, usbDevice, "ID_MODEL_ID", "idProduct")});
        }
        udev_device_unref(tty);
    }
    udev_enumerate_unref(enumerate);

    // Device numbers give ttyUSB0, ttyUSB1, ..., ttyUSB10 in plugging order, unlike names.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::pair(major(a.first), minor(a.first)) < std::pair(major(b.first), minor(b.first));
    });
    QList<TSerialDeviceInfo> devices;
    devices.reserve(qsizetype(found.size()));
    for (auto& [number, device] : found)
        devices.append(std::move(device));
    return devices;
}

bool TUdevSerialEnumerator::Watch(std::function<void()> changed)
{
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

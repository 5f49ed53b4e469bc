// HID interfaces from hidapi (enumeration opens nothing) and hidraw reports from
// libudev's monitor, when a udev daemon runs to send them.
#include "HidDevices.h"

#include <QSocketNotifier>

#include <hidapi.h>
#include <libudev.h>

#include <fcntl.h>

#include <mutex>

namespace pyralo {

namespace {

// Listing and watching are independent: Enumerate uses hidapi alone and works without a udev
// context, while Watch needs one and returns false when it cannot deliver changes.
class TSystemHidEnumerator : public IHidEnumerator {
public:
    TSystemHidEnumerator() : FUdev(udev_new()) {
        static std::once_flag once;
        // hidapi's state belongs to the process, so several enumerators share one initialisation.
        std::call_once(once, [] { hid_init(); });
    }
    ~TSystemHidEnumerator() override {
        // The notifier goes first: it watches the monitor's descriptor, which the last unref
        // closes, and its handler reads FMonitor.
        FNotifier.reset();
        if (FMonitor)
            udev_monitor_unref(FMonitor);
        if (FUdev)
            udev_unref(FUdev);
    }

    std::optional<QList<THidDeviceInfo>> Enumerate() override {
        QList<THidDeviceInfo> devices;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* d = list; d; d = d->next)
            devices.append({QString::fromLocal8Bit(d->path), d->vendor_id, d->product_id});
        // The paths were copied into QStrings above, so nothing in devices points into the freed
        // list.
        hid_free_enumeration(list);
        // Stable order, so an unchanged system is an unchanged list.
        std::sort(devices.begin(), devices.end(),
                  [](const THidDeviceInfo& a, const THidDeviceInfo& b) { return a.DevicePath < b.DevicePath; });
        return devices;
    }

    bool Watch(std::function<void()> changed) override {
        FChanged = std::move(changed);
        if (!FUdev)
            return false;
        udev_queue* queue = udev_queue_new(FUdev);
        const bool daemonRunning = queue && udev_queue_get_udev_is_active(queue) > 0;
        if (queue)
            udev_queue_unref(queue);
        if (!daemonRunning)
            return false;
        // The "udev" source sends events after the daemon has handled them, so a new node already
        // has its permissions; without a daemon it would stay silent.
        FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
        if (!FMonitor)
            return false;
        const int fd = udev_monitor_get_fd(FMonitor);
        // The filter is set before receiving starts, so no other subsystem's events get queued.
        // Non-blocking mode is what lets the handler's read loop end once the queue is empty.
        if (udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "hidraw", nullptr) < 0
            || udev_monitor_enable_receiving(FMonitor) < 0 || fd < 0
            || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) {
            udev_monitor_unref(FMonitor);
            // Cleared so that the destructor does not release the monitor a second time.
            FMonitor = nullptr;
            return false;
        }
        // Activation comes through the event loop of the thread that calls Watch, so FChanged runs
        // there.
        FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] {
            bool any = false;
            // Empties the queue before reporting, so a burst of events, such as one device with
            // several interfaces, gives a single call of FChanged. Each received device is a
            // reference that must be released.
            while (udev_device* device = udev_monitor_receive_device(FMonitor)) {
                udev_device_unref(device);
                any = true;
            }
            if (any && FChanged)
                FChanged();
        });
        return true;
    }

private:
    udev* FUdev = nullptr;
    udev_monitor* FMonitor = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void()> FChanged;
};

} // namespace

std::unique_ptr<IHidEnumerator> MakeSystemHidEnumerator() { return std::make_unique<TSystemHidEnumerator>(); }

} // namespace pyralo

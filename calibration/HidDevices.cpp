/*
 * Keeps a numbered list of the HID interfaces present and brings the attached connections into
 * line with it. Change reports restart a debounce timer, or a poll timer runs where none will
 * come; both lead to the same rescan, which replaces the list, lets attached devices look for
 * their paths in it and then announces a change. Questions about an entry open its path through
 * the replaceable opener and close it again once the answer is copied out. A number is a position
 * in the latest list, so after a rescan it may mean another device; the path is what identifies
 * one.
 */
#include "HidDevices.h"

#include "HidDevice.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcHid, "pyralo.hid", QtWarningMsg)

// Plugging in produces a burst of reports (one per interface and node): one scan after it.
constexpr int DefaultDebounceMs = 300;
constexpr int DefaultPollMs = 1000;

// Lists one device while something exists at the path. It does not connect, so the numbers are the
// ones given, not what the device says; a false Watch makes THidDevices poll, which is how a
// socket that comes or goes is noticed.
class TSocketHidEnumerator : public IHidEnumerator {
public:
    TSocketHidEnumerator(QString path, uint16_t vendorId, uint16_t productId)
        : FPath(std::move(path)), FVendorId(vendorId), FProductId(productId) {}
    std::optional<QList<THidDeviceInfo>> Enumerate() override {
        QList<THidDeviceInfo> devices;
        if (QFileInfo::exists(FPath))
            devices.append({QStringLiteral("unix:") + FPath, FVendorId, FProductId});
        return devices;
    }
    bool Watch(std::function<void()>) override { return false; }

private:
    QString FPath;
    uint16_t FVendorId;
    uint16_t FProductId;
};

} // namespace

std::unique_ptr<IHidEnumerator> MakeSocketHidEnumerator(const QString& path, uint16_t vendorId, uint16_t productId) {
    return std::make_unique<TSocketHidEnumerator>(path, vendorId, productId);
}

std::unique_ptr<IHidEnumerator> MakeHidEnumeratorFor(const QString& spec, uint16_t vendorId, uint16_t productId) {
    // The 5 characters of "unix:" are cut off here and put back by Enumerate, so the listed path
    // still tells OpenHidDevicePath to use a socket.
    if (spec.startsWith(QLatin1String("unix:")))
        return MakeSocketHidEnumerator(spec.mid(5), vendorId, productId);
    return MakeSystemHidEnumerator();
}

THidDevices::THidDevices(std::unique_ptr<IHidEnumerator> enumerator, QObject* parent)
    : QObject(parent), FEnumerator(std::move(enumerator)) {
    // If this first scan fails the list starts empty, and a later scan that finds a device counts
    // as a change.
    if (const auto devices = FEnumerator->Enumerate())
        FDevices = *devices;
    // Starting a running timer starts it over: with the default interval, reports at 0, 100 and
    // 250 ms give one scan at 550 ms.
    FDebounce.setSingleShot(true);
    FDebounce.setInterval(DefaultDebounceMs);
    connect(&FDebounce, &QTimer::timeout, this, &THidDevices::Rescan);
    FPoll.setInterval(DefaultPollMs);
    connect(&FPoll, &QTimer::timeout, this, &THidDevices::Rescan);
    // Without a udev daemon (containers) no reports arrive: rescan instead.
    if (!FEnumerator->Watch([this] { FDebounce.start(); }))
        FPoll.start();
}

THidDevices::~THidDevices() {
    // The connection objects outlive the list: they keep their connection (and
    // their reader, which they join themselves) but follow no list any more.
    const QList<THidDevice*> attached = FHidDeviceList;
    for (THidDevice* device : attached)
        UnhookHidDevice(device);
}

THidDeviceInfo THidDevices::Device(int deviceNr) const {
    if (deviceNr < 1 || deviceNr > FDevices.size())
        return {};
    return FDevices[deviceNr - 1];
}

bool THidDevices::CheckHidDevices() {
    const auto devices = FEnumerator->Enumerate();
    if (!devices) {
        qCDebug(lcHid) << "HID scan failed; keeping the previous list";
        return false;
    }
    // The comparison includes the order: the same devices in another order count as a change,
    // because their numbers have moved.
    const bool changed = *devices != FDevices;
    // Replaced before the devices are told, since they look for their path in the new list.
    FDevices = *devices;
    // A handler of a disconnect may hook or unhook devices: walk a copy.
    const QList<THidDevice*> attached = FHidDeviceList;
    // Runs even when the list is unchanged. The contains test skips a device that an earlier one's
    // handler has detached, as its pointer may no longer be valid.
    for (THidDevice* device : attached)
        if (FHidDeviceList.contains(device))
            device->DeviceListChange();
    return changed;
}

void THidDevices::CheckNumber(int deviceNr) const {
    if (deviceNr < 1 || deviceNr > FDevices.size())
        throw EUSBException(QStringLiteral("Device %1 is not available.").arg(deviceNr));
}

QString THidDevices::DevicePath(int deviceNr) const { return Device(deviceNr).DevicePath; }

std::unique_ptr<IHidTransport> THidDevices::OpenForQuery(int deviceNr) const {
    CheckNumber(deviceNr);
    int error = 0;
    return FOpener(FDevices[deviceNr - 1].DevicePath, error);
}

std::unique_ptr<IHidTransport> THidDevices::OpenForQueryOrThrow(int deviceNr) const {
    auto transport = OpenForQuery(deviceNr);
    if (!transport)
        throw EUSBException(QStringLiteral("Could not open device %1").arg(deviceNr));
    return transport;
}

// A device that cannot be opened gives 0 here instead of raising, but a number out of range still
// raises in CheckNumber.
uint16_t THidDevices::VendorId(int deviceNr) const {
    const auto transport = OpenForQuery(deviceNr);
    const auto attributes = transport ? transport->Attributes() : std::nullopt;
    return attributes ? attributes->VendorId : 0;
}

uint16_t THidDevices::ProductId(int deviceNr) const {
    // The transport is a temporary, closed at the end of this statement; attributes is a copy and
    // outlives it.
    const auto attributes = OpenForQueryOrThrow(deviceNr)->Attributes();
    return attributes ? attributes->ProductId : 0;
}

uint16_t THidDevices::VersionNumber(int deviceNr) const {
    const auto attributes = OpenForQueryOrThrow(deviceNr)->Attributes();
    return attributes ? attributes->VersionNumber : 0;
}

QString THidDevices::StringOf(int deviceNr, THidString which, int index) const {
    return OpenForQueryOrThrow(deviceNr)->String(which, index).value_or(QString()).left(HidMaxStringLength);
}

QString THidDevices::ManufacturerString(int deviceNr) const { return StringOf(deviceNr, THidString::Manufacturer, 0); }
QString THidDevices::ProductString(int deviceNr) const { return StringOf(deviceNr, THidString::Product, 0); }
QString THidDevices::SerialNumberString(int deviceNr) const { return StringOf(deviceNr, THidString::SerialNumber, 0); }
QString THidDevices::IndexedString(int deviceNr, uint32_t stringIndex) const {
    // An index such as 300 becomes -1, which names no string, so the answer is "".
    return StringOf(deviceNr, THidString::Indexed, StringIndexOf(stringIndex));
}

THidDevice* THidDevices::AssociatedHidDevice(int deviceNr) const {
    const QString path = DevicePath(deviceNr);
    // An unconnected device has the path "" too, so without this test a number out of range could
    // match it.
    if (path.isEmpty())
        return nullptr;
    for (THidDevice* device : FHidDeviceList)
        if (device->DevicePath() == path)
            return device;
    return nullptr;
}

void THidDevices::HookHidDevice(THidDevice* device) {
    if (!device)
        return;
    device->SetHidDevices(this);
}

void THidDevices::UnhookHidDevice(THidDevice* device) {
    if (device && device->HidDevices() == this)
        device->SetHidDevices(nullptr);
}

void THidDevices::DisconnectAll() {
    const QList<THidDevice*> attached = FHidDeviceList;
    for (THidDevice* device : attached)
        if (FHidDeviceList.contains(device))
            device->Disconnect();
}

void THidDevices::Rescan() {
    if (CheckHidDevices())
        emit OnDeviceChange();
}

} // namespace pyralo

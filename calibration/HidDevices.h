// The HID device watch: the list of HID interfaces present (enumerated without
// opening them), rebuilt when the system reports a change (debounced) or, where no
// reports come, by a periodic rescan. A scan that fails keeps the previous list.
// OnDeviceChange comes once per change of the list. It also answers per-device
// questions (each opens the device, asks and closes it again) and keeps the
// connection objects (THidDevice) attached to it up to date after every scan.
#pragma once

#include "HidTransport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pyralo {

class THidDevice;

// The error of the HID connection classes and per-device questions.
class EUSBException : public std::runtime_error {
public:
    explicit EUSBException(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// Opens a listed device by its path (OpenHidDevicePath; tests put a wrapper here).
using THidOpener = std::function<std::unique_ptr<IHidTransport>(const QString& devicePath, int& error)>;

// Device strings are cut to this many characters.
inline constexpr int HidMaxStringLength = 255;

struct THidDeviceInfo {
    QString DevicePath;
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    bool operator==(const THidDeviceInfo&) const = default;
};

class IHidEnumerator {
public:
    virtual ~IHidEnumerator() = default;
    // nullopt when the system could not be asked.
    virtual std::optional<QList<THidDeviceInfo>> Enumerate() = 0;
    // Arranges for changed() on device reports; false when none will come.
    virtual bool Watch(std::function<void()> changed) = 0;
};

// hidapi's enumeration and a libudev "hidraw" monitor.
std::unique_ptr<IHidEnumerator> MakeSystemHidEnumerator();
// A "unix:PATH" generator: present while its socket exists.
std::unique_ptr<IHidEnumerator> MakeSocketHidEnumerator(const QString& path, uint16_t vendorId, uint16_t productId);
// The enumerator for a generator transport spec (GeneratorTransportSpec()).
std::unique_ptr<IHidEnumerator> MakeHidEnumeratorFor(const QString& spec, uint16_t vendorId, uint16_t productId);

class THidDevices : public QObject {
    Q_OBJECT
public:
    explicit THidDevices(std::unique_ptr<IHidEnumerator> enumerator, QObject* parent = nullptr);
    ~THidDevices() override;

    int NumberOfHidDevices() const { return static_cast<int>(FDevices.size()); }
    // Numbered from 1.
    THidDeviceInfo Device(int deviceNr) const;
    const QList<THidDeviceInfo>& Devices() const { return FDevices; }

    // Rescans now; true when the list changed. Every attached THidDevice then
    // looks for its path again (DeviceListChange).
    bool CheckHidDevices();

    // Per-device questions, numbered from 1. A number of 0 or above the count
    // raises "Device N is not available."; DevicePath gives "" instead.
    QString DevicePath(int deviceNr) const;
    // 0 when the device cannot be opened or does not answer.
    uint16_t VendorId(int deviceNr) const;
    // These raise "Could not open device N" when it cannot be opened; 0 or ""
    // when it does not answer.
    uint16_t ProductId(int deviceNr) const;
    uint16_t VersionNumber(int deviceNr) const;
    QString ManufacturerString(int deviceNr) const;
    QString ProductString(int deviceNr) const;
    QString SerialNumberString(int deviceNr) const;
    QString IndexedString(int deviceNr, uint32_t stringIndex) const;

    // The attached connection object whose path is that entry's, or nullptr.
    THidDevice* AssociatedHidDevice(int deviceNr) const;
    // Attach or detach a connection object (sets or clears its HidDevices).
    void HookHidDevice(THidDevice* device);
    void UnhookHidDevice(THidDevice* device);
    const QList<THidDevice*>& HidDeviceList() const { return FHidDeviceList; }
    // Disconnects every attached connection object.
    void DisconnectAll();

    const THidOpener& Opener() const { return FOpener; }
    void SetOpener(THidOpener opener) { FOpener = std::move(opener); }

    void SetDebounce(int milliseconds) { FDebounce.setInterval(milliseconds); }
    void SetPollInterval(int milliseconds) { FPoll.setInterval(milliseconds); }
    bool IsPolling() const { return FPoll.isActive(); }

signals:
    void OnDeviceChange();

private:
    // THidDevice::SetHidDevices keeps FHidDeviceList.
    friend class THidDevice;
    void Rescan();
    void CheckNumber(int deviceNr) const;
    // Opens entry deviceNr for one question; nullptr when it cannot be opened.
    std::unique_ptr<IHidTransport> OpenForQuery(int deviceNr) const;
    std::unique_ptr<IHidTransport> OpenForQueryOrThrow(int deviceNr) const;
    QString StringOf(int deviceNr, THidString which, int index) const;

    std::unique_ptr<IHidEnumerator> FEnumerator;
    QList<THidDeviceInfo> FDevices;
    QList<THidDevice*> FHidDeviceList;
    THidOpener FOpener = OpenHidDevicePath;
    QTimer FDebounce{this};
    QTimer FPoll{this};
};

} // namespace pyralo

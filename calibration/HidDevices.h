// The HID device watch: the list of HID interfaces present (enumerated without
// opening them), rebuilt when the system reports a change (debounced) or, where no
// reports come, by a periodic rescan. A scan that fails keeps the previous list.
// OnDeviceChange comes once per change of the list.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pyralo {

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

    // Rescans now; true when the list changed.
    bool CheckHidDevices();

    void SetDebounce(int milliseconds) { FDebounce.setInterval(milliseconds); }
    void SetPollInterval(int milliseconds) { FPoll.setInterval(milliseconds); }
    bool IsPolling() const { return FPoll.isActive(); }

signals:
    void OnDeviceChange();

private:
    void Rescan();

    std::unique_ptr<IHidEnumerator> FEnumerator;
    QList<THidDeviceInfo> FDevices;
    QTimer FDebounce{this};
    QTimer FPoll{this};
};

} // namespace pyralo

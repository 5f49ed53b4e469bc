#include "HidDevices.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace pyralo {

namespace {

Q_LOGGING_CATEGORY(lcHid, "pyralo.hid", QtWarningMsg)

// Plugging in produces a burst of reports (one per interface and node): one scan after it.
constexpr int DefaultDebounceMs = 300;
constexpr int DefaultPollMs = 1000;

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
    if (spec.startsWith(QLatin1String("unix:")))
        return MakeSocketHidEnumerator(spec.mid(5), vendorId, productId);
    return MakeSystemHidEnumerator();
}

THidDevices::THidDevices(std::unique_ptr<IHidEnumerator> enumerator, QObject* parent)
    : QObject(parent), FEnumerator(std::move(enumerator)) {
    if (const auto devices = FEnumerator->Enumerate())
        FDevices = *devices;
    FDebounce.setSingleShot(true);
    FDebounce.setInterval(DefaultDebounceMs);
    connect(&FDebounce, &QTimer::timeout, this, &THidDevices::Rescan);
    FPoll.setInterval(DefaultPollMs);
    connect(&FPoll, &QTimer::timeout, this, &THidDevices::Rescan);
    // Without a udev daemon (containers) no reports arrive: rescan instead.
    if (!FEnumerator->Watch([this] { FDebounce.start(); }))
        FPoll.start();
}

THidDevices::~THidDevices() = default;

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
    if (*devices == FDevices)
        return false;
    FDevices = *devices;
    return true;
}

void THidDevices::Rescan() {
    if (CheckHidDevices())
        emit OnDeviceChange();
}

} // namespace pyralo

/*
 * Adds device paths given as text to the serial devices the system lists, so that a search by USB
 * identity finds them as well. The wrapper owns a system enumerator and asks it first, then
 * appends the paths.
 */
#include "ExtraCables.h"

#include "UdevSerialEnumerator.h"

#include <QFileInfo>
#include <QStringList>

namespace pyralo::cli {

namespace {

class TExtraCablesEnumerator : public ISerialDeviceEnumerator {
public:
    explicit TExtraCablesEnumerator(QStringList extra) : FExtra(std::move(extra)) {}

    std::optional<QList<TSerialDeviceInfo>> Enumerate() override {
        // A system enumeration that yields no list counts as an empty one, so the extra paths are
        // still offered.
        QList<TSerialDeviceInfo> devices = FSystem.Enumerate().value_or(QList<TSerialDeviceInfo>{});
        // Existence is tested at each call, so a path that appears later is listed from then on.
        for (const QString& path : FExtra)
            if (QFileInfo::exists(path))
                devices.append({path, QStringLiteral("0403"), QStringLiteral("6015")});
        return devices;
    }
    bool Watch(std::function<void()> changed) override { return FSystem.Watch(std::move(changed)); }

private:
    TUdevSerialEnumerator FSystem;
    QStringList FExtra;
};

} // namespace

std::unique_ptr<ISerialDeviceEnumerator> SystemWithExtraCables(const QString& extraCables) {
    return std::make_unique<TExtraCablesEnumerator>(extraCables.split(':', Qt::SkipEmptyParts));
}

} // namespace pyralo::cli

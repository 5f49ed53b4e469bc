/*
 * Hands Qt callers the list that the Qt-free sysfs scan builds, in the same order, with paths and
 * IDs converted to QString and a failed scan passed on as nullopt instead of an empty list.
 */
#include "SysfsTtyScan.h"

#include "SysfsTtys.h"

#include <QFile>

namespace pyralo {

std::optional<QList<TSerialDeviceInfo>> ScanTtyClass(const QByteArray& SysRoot,
                                                     const QString& DevRoot) {
    const auto found =
        ScanSysfsTtys(SysRoot.toStdString(), QFile::encodeName(DevRoot).toStdString());
    if (!found)
        return std::nullopt;
    QList<TSerialDeviceInfo> devices;
    devices.reserve(qsizetype(found->size()));
    for (const TTtyDevice& d : *found)
        devices.append({QString::fromLocal8Bit(d.DevicePath), QString::fromLatin1(d.VendorId),
                        QString::fromLatin1(d.ProductId)});
    return devices;
}

} // namespace pyralo

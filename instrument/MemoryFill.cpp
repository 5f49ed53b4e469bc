#include "MemoryFill.h"

#include <algorithm>

namespace pyralo {

QString ByteSizeText(double Bytes) {
    if (Bytes < 1024)
        return QStringLiteral("%1 B").arg(static_cast<qint64>(Bytes));
    if (Bytes < 1024.0 * 1024)
        return QStringLiteral("%1 KiB").arg(Bytes / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(Bytes / (1024.0 * 1024), 0, 'f', 1);
}

QString MemoryFillText(uint32_t Filled, uint64_t Capacity) {
    if (Capacity == 0 || Filled > Capacity)
        return QStringLiteral("%1 (more than the nominal %2)")
            .arg(ByteSizeText(Filled), ByteSizeText(static_cast<double>(Capacity)));
    const double percent = 100.0 * Filled / static_cast<double>(Capacity);
    return QStringLiteral("%1 of %2 (%3 %)")
        .arg(ByteSizeText(Filled), ByteSizeText(static_cast<double>(Capacity)))
        .arg(percent, 0, 'f', 1);
}

int MemoryFillPermille(uint32_t Filled, uint64_t Capacity) {
    if (Filled == 0)
        return 0;
    if (Capacity == 0 || Filled >= Capacity)
        return 1000;
    const auto permille = static_cast<int>(uint64_t(Filled) * 1000 / Capacity);
    return std::clamp(permille, 10, 1000);
}

} // namespace pyralo

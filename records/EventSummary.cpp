/*
 * Turns one event into a line of text by picking a few payload fields according to the event's
 * kind. The payload is read leniently: a missing key or a value of another type becomes empty
 * text, 0 or an empty list, so an incomplete event still gets a line, with gaps in it.
 */
#include "EventSummary.h"

#include <QJsonArray>

namespace pyralo {

QString EventSummary(const TRecordEvent& e) {
    const QJsonObject& p = e.Payload;
    const auto text = [&](const char* key) { return p.value(QLatin1String(key)).toString(); };
    switch (e.Kind) {
    case TEventKind::Connected: {
        // One arg call replaces all the markers in a single pass, so a value that itself contains
        // %2 is shown as it is.
        QString s =
            QStringLiteral("hardware %1, firmware %2, calibrated %3")
                .arg(text("HardwareVersion"), text("FirmwareVersion"), text("CalibrationDate"));
        // Tests for the key, not the value: a drift of 0 still shows that the clock was set.
        if (p.contains(QLatin1String("DriftBefore_s")))
            s += QStringLiteral(", clock set (was %1 s off)")
                     .arg(QString::number(p.value(QLatin1String("DriftBefore_s")).toDouble()));
        return s;
    }
    // The optional parts carry their own leading space or comma, so they leave no gap when empty:
    // 12 registrations with Partial set and an erase give "12 registrations (cut off), memory
    // erased, " and then the file.
    case TEventKind::Download:
        // An erase that followed is worth seeing in the list: the data is then in the file only.
        return QStringLiteral("%1 registrations%2%3, %4")
            .arg(QString::number(p.value(QLatin1String("Registrations")).toInteger()),
                 p.value(QLatin1String("Partial")).toBool() ? QStringLiteral(" (cut off)")
                                                            : QString(),
                 text("MemoryErase") == QLatin1String("erased") ? QStringLiteral(", memory erased")
                                                                : QString(),
                 text("File"));
    case TEventKind::SensorTableSaved:
        // Only row counts are shown: 5 rows before and after read the same whether or not a row
        // changed.
        return QStringLiteral("%1 sensor rows stored (were %2)")
            .arg(p.value(QLatin1String("After")).toArray().size())
            .arg(p.value(QLatin1String("Before")).toArray().size());
    case TEventKind::ComparisonAdded:
        return QStringLiteral("comparison of %1 lines added to the report")
            .arg(p.value(QLatin1String("Lines")).toArray().size());
    case TEventKind::Calibration:
        return QStringLiteral("%1 by %2, meter %3")
            .arg(text("Result"), text("Operator"), text("MeterSerial"));
    case TEventKind::FirmwareUpload:
        return QStringLiteral("%1: %2 of %3 bytes, CRC %4")
            .arg(text("Result"))
            .arg(p.value(QLatin1String("SentBytes")).toInteger())
            .arg(p.value(QLatin1String("Length")).toInteger())
            .arg(text("Crc"));
    case TEventKind::FactorySettingsStored: {
        const QJsonObject before = p.value(QLatin1String("Before")).toObject();
        const QJsonObject after = p.value(QLatin1String("After")).toObject();
        return QStringLiteral("serial %1 -> %2, name %3 -> %4")
            .arg(before.value(QLatin1String("SerialNumber")).toString(),
                 after.value(QLatin1String("SerialNumber")).toString(),
                 before.value(QLatin1String("DeviceName")).toString(),
                 after.value(QLatin1String("DeviceName")).toString());
    }
    }
    // Reached only by a kind without a case above, which gets an empty summary.
    return QString();
}

} // namespace pyralo

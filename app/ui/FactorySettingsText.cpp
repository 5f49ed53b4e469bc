/*
 * Converts versions between stored tenths and locale text, and builds the settings record to write
 * from the editor's texts. EditedFactorySettings changes its own copy of the record, so the
 * caller's original stays available for comparison.
 */
#include "FactorySettingsText.h"

#include <cmath>

namespace pyralo {

QString VersionText(uint8_t tenths, const QLocale& locale) {
    return locale.toString(tenths / 10.0, 'g', QLocale::FloatingPointShortest);
}

uint8_t HardwareVersionTenths(const QString& text, const QLocale& locale) {
    bool ok = false;
    double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        value = 1.0;
    double tenths = value * 10.0;
    // 2.3 * 10 is 22.999...; the user typed 23 tenths.
    if (std::abs(tenths - std::round(tenths)) < 1e-9)
        tenths = std::round(tenths);
    // Further decimals are cut, not rounded: 1.29 gives 12, and 25.59 gives 255 and passes, while
    // 25.6 gives 256 and throws. A small negative such as -0.05 is cut to zero before the range
    // check and is accepted as 0.
    tenths = std::trunc(tenths);
    if (tenths < 0.0 || tenths > 255.0)
        throw EFactorySettingsRange(
            QStringLiteral("Hardware version \"%1\" is out of range: it must lie between 0 and 25.5.")
                .arg(text)
                .toStdString());
    return static_cast<uint8_t>(tenths);
}

TFactorySettings EditedFactorySettings(TFactorySettings current, const TFactorySettingsTexts& texts,
                                       const QLocale& locale) {
    // Checked first, so a bad version leaves nothing half-converted.
    const uint8_t hardware = HardwareVersionTenths(texts.HardwareVersion, locale);
    setTextField(current.SerialNumber, texts.SerialNumber);
    setTextField(current.DeviceName, texts.DeviceName);
    current.HardwareVersion = hardware;
    current.OEMType = oem_tolvik;
    return current;
}

} // namespace pyralo

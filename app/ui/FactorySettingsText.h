// Conversions between the instrument's factory settings record and the texts of
// the identity boxes and of the factory-settings editor.
#pragma once

#include "QvTypes.h"

#include <QLocale>
#include <QString>

#include <stdexcept>

namespace pyralo {

// A hardware version the record cannot hold; nothing is sent to the instrument.
class EFactorySettingsRange : public std::range_error {
public:
    using std::range_error::range_error;
};

// A version stored in tenths, in the shortest general format: 12 -> "1.2", 20 -> "2".
QString VersionText(uint8_t tenths, const QLocale& locale = QLocale());

// The hardware version text in tenths: parsed in the locale (1.0 when it does not
// parse), times ten, truncated. Throws EFactorySettingsRange outside 0..255.
uint8_t HardwareVersionTenths(const QString& text, const QLocale& locale = QLocale());

struct TFactorySettingsTexts {
    QString SerialNumber;
    QString DeviceName;
    QString HardwareVersion;
};

// The record to store: current as read from the instrument, with the edited texts
// and the OEM type. Texts longer than their field are cut; a field filled to the
// end has no terminating zero.
TFactorySettings EditedFactorySettings(TFactorySettings current, const TFactorySettingsTexts& texts,
                                       const QLocale& locale = QLocale());

} // namespace pyralo

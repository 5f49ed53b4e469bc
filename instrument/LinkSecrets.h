// The guard values the instrument demands before destructive or privileged writes.
// They are settings with built-in defaults; they are never logged or printed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pyralo {

struct TLinkSecrets {
    uint16_t EraseGuard = 0x5AA5;            // both erase commands
    uint32_t FactoryAccessWord = 0x54434146; // SetFactorySettings
    uint32_t CalibrationAccessWord = 0x494C4143; // SetCalibrationSettings
    uint16_t FirmwareStartGuard = 0xF00D;    // firmware start command
};

// Reads overrides from the [Instrument] section of an INI file (keys EraseGuard,
// FactoryAccessWord, CalibrationAccessWord, FirmwareStartGuard; decimal or 0x hex).
// Missing file or keys keep the defaults; a malformed or out-of-range value keeps
// the default too, so a typo can never send a guessed guard.
TLinkSecrets LoadLinkSecrets(const QString& iniPath, TLinkSecrets defaults = {});
// The same from the file's content, for a file whose trust the caller checked.
TLinkSecrets ParseLinkSecrets(const QByteArray& iniText, TLinkSecrets defaults = {});

} // namespace pyralo

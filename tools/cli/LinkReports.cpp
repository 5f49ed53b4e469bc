/*
 * Builds the identity and clock texts as UTF-8 strings and leaves the writing to the caller.
 * Instrument texts are escaped for the terminal in the plain form, while the JSON form hands them
 * unescaped to TJsonObjectText.
 */
#include "LinkReports.h"

#include "DateTimeText.h"
#include "JsonText.h"

namespace pyralo::cli {

// Works byte by byte: ESC (1B) becomes \x1b, and the pair C2 9B becomes \x9b. Doubling the
// backslash keeps a literal "\x1b" in a name distinct from an escaped control. Other multi-byte
// characters, such as C3 A9, pass unchanged.
std::string TerminalTextUtf8(std::string_view utf8) {
    constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // A C1 control (U+0080..U+009F) is the two bytes C2 80..C2 9F.
        const bool c1 = b == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        // For a C1 control this also steps over the second byte, which would otherwise be copied
        // out on its own.
        const unsigned code = c1 ? static_cast<unsigned char>(utf8[++i]) : b;
        if (code == '\\')
            shown += "\\\\";
        else if (code < 0x20 || code == 0x7F || c1)
            shown += {'\\', 'x', Hex[code >> 4], Hex[code & 0xF]};
        else
            shown += static_cast<char>(b);
    }
    return shown;
}

// Versions are held in tenths: 12 is given as 1.2 in JSON.
std::string IdentityReport(const TFactorySettings& f, const TCalibrationSettings& c, bool json) {
    const std::string serial = TextFieldUtf8(f.SerialNumber);
    const std::string name = TextFieldUtf8(f.DeviceName);
    const std::string date = DateTimeTextPlain(ClockDate2Date(c.CalibrationDate), false);
    if (json)
        return TJsonObjectText()
                   .String("SerialNumber", serial)
                   .String("DeviceName", name)
                   .Number("HardwareVersion", f.HardwareVersion / 10.0)
                   .Number("FirmwareVersion", f.FirmwareVersion / 10.0)
                   .String("CalibrationDate", date)
                   .Text() +
               '\n';
    return "Serial number:    " + TerminalTextUtf8(serial) + '\n' +
           "Device name:      " + TerminalTextUtf8(name) + '\n' +
           "Hardware version: " + VersionTextPlain(f.HardwareVersion) + '\n' +
           "Firmware version: " + VersionTextPlain(f.FirmwareVersion) + '\n' +
           "Calibration date: " + date + '\n';
}

std::string ClockReport(TDateTime clock, bool json) {
    const std::string now = IsoDateTimeTextPlain(clock);
    return json ? TJsonObjectText().String("Clock", now).Text() + '\n' : now + '\n';
}

} // namespace pyralo::cli

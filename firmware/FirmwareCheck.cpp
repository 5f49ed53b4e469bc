/*
 * Loads a firmware file, refuses an invalid image by exception and builds the report in one string
 * for the caller to print. The text form shows addresses and CRC in hexadecimal, the JSON form all
 * numbers in decimal.
 */
#include "FirmwareCheck.h"

#include "FirmwareImage.h"

#include <cstdio>

namespace pyralo {
namespace {

// The format must hold exactly one unsigned long long conversion, and its output must stay under
// 64 characters, since snprintf returns the length needed, not the length stored.
void appendf(std::string& s, const char* format, unsigned long long value) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    s.append(buf, static_cast<size_t>(n));
}

} // namespace

std::string FirmwareCheckReport(const std::filesystem::path& FileName, bool Json) {
    const TFirmwareImage image = LoadFirmwareFile(FileName);
    if (!image.Valid())
        throw EFirmwareImageError(image.Image->MapErrorReason());
    const TFirmwareDefinition d = image.Definition();
    const TFlashImage& m = *image.Image;
    const uint32_t blocks = image.Blocks();
    std::string out;
    if (Json) {
        // Sorted by key, as JSON writers commonly do: scripts diffing two reports
        // see the same order every time.
        appendf(out, "{\"blocks\":%llu", blocks);
        appendf(out, ",\"crc\":%llu", d.CRC);
        appendf(out, ",\"first_address\":%llu", m.FirstUsedAddress());
        out += ",\"format\":\"";
        out += FirmwareFormatName(image.Format);
        appendf(out, "\",\"last_address\":%llu", m.LastUsedAddress());
        // Differs from the first address for a binary: 1000 bytes give first 0, last 999 and start
        // 16384 (0x4000). For S-records the two are equal.
        appendf(out, ",\"start_address\":%llu", d.StartAddress);
        appendf(out, ",\"total_length\":%llu}\n", d.TotalLength);
        return out;
    }
    out += "Format:          ";
    out += FirmwareFormatName(image.Format);
    appendf(out, "\nFirst address:   0x%06llX\n", m.FirstUsedAddress());
    appendf(out, "Last address:    0x%06llX\n", m.LastUsedAddress());
    appendf(out, "Start address:   0x%06llX\n", d.StartAddress);
    appendf(out, "Total length:    %llu bytes\n", d.TotalLength);
    appendf(out, "Blocks:          %llu of ", blocks);
    appendf(out, "%llu bytes\n", FIRMWARECHUNCKSIZE);
    appendf(out, "CRC:             %04llX\n", d.CRC);
    return out;
}

} // namespace pyralo

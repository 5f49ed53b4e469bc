#include "FirmwareImage.h"

#include <algorithm>
#include <cctype>

namespace pyralo {
namespace {

bool hasHexExtension(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext == ".HEX";
}

bool isHexDigit(uint8_t c) { return std::isxdigit(c) != 0; }

} // namespace

TFirmwareDefinition TFirmwareImage::Definition() const {
    TFirmwareDefinition d;
    d.TotalLength = Image->LastUsedAddress() - Image->FirstUsedAddress() + 1;
    d.ChunkLength = FIRMWARECHUNCKSIZE;
    d.StartAddress = Format == TFirmwareFormat::SRecord ? Image->FirstUsedAddress() : BINARYSTARTADDRESS;
    d.CRC = Image->Checksum();
    return d;
}

uint32_t TFirmwareImage::Blocks() const {
    const uint64_t total = Definition().TotalLength;
    return static_cast<uint32_t>((total + FIRMWARECHUNCKSIZE - 1) / FIRMWARECHUNCKSIZE);
}

bool LooksLikeSRecordText(std::span<const uint8_t> c) {
    size_t i = 0;
    if (c.size() >= 3 && c[0] == 0xEF && c[1] == 0xBB && c[2] == 0xBF)
        i = 3;
    while (i < c.size() && (c[i] == ' ' || c[i] == '\t' || c[i] == '\r' || c[i] == '\n'))
        ++i;
    if (i + 4 > c.size() || (c[i] != 'S' && c[i] != 's') || c[i + 1] < '0' || c[i + 1] > '9' ||
        !isHexDigit(c[i + 2]))
        return false;
    // The rest of that line is plain text. Not only hexadecimal digits: a record
    // with a damaged character is still S-record text, and must be refused as
    // such rather than be taken for a binary image.
    size_t j = i + 2;
    while (j < c.size() && c[j] >= 0x20 && c[j] < 0x7F)
        ++j;
    return j == c.size() || c[j] == '\n' || c[j] == '\r' || c[j] == 26;
}

TFirmwareImage LoadFirmwareImage(std::span<const uint8_t> Content, const std::string& FileName) {
    TFirmwareImage result;
    if (LooksLikeSRecordText(Content) || hasHexExtension(FileName)) {
        result.Format = TFirmwareFormat::SRecord;
        result.Image->ReadHexBytes(Content);
    } else {
        result.Format = TFirmwareFormat::Binary;
        result.Image->ReadBinBytes(Content);
    }
    result.Image->SetOffset(0);
    return result;
}

TFirmwareImage LoadFirmwareFile(const std::filesystem::path& FileName) {
    return LoadFirmwareImage(ReadWholeFile(FileName), FileName.string());
}

const char* FirmwareFormatName(TFirmwareFormat Format) {
    return Format == TFirmwareFormat::SRecord ? "s-record" : "binary";
}

} // namespace pyralo

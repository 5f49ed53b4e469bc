#include "FirmwareImage.h"

#include <algorithm>
#include <cctype>

namespace pyralo {
namespace {

// The names S-record files go by: such a file is read as S-records only, so a
// file that is not (a binary, Intel HEX, UTF-16 text) is refused, never sent
// as a binary image.
bool hasSRecordExtension(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {".s19", ".s28", ".s37", ".srec", ".mot", ".hex", ".s"})
        if (ext == known)
            return true;
    return false;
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
    // From the addresses alone: Definition() would compute the CRC as well.
    const uint64_t total = Image->LastUsedAddress() - Image->FirstUsedAddress() + 1; // as TotalLength
    return static_cast<uint32_t>((total + FIRMWARECHUNCKSIZE - 1) / FIRMWARECHUNCKSIZE);
}

namespace {

enum class TSniff { SRecord, Other, Undecided };

// Complete: Text is the whole file, not just its beginning.
TSniff sniffSRecordText(std::span<const uint8_t> c, bool Complete) {
    size_t i = 0;
    if (c.size() >= 3 && c[0] == 0xEF && c[1] == 0xBB && c[2] == 0xBF)
        i = 3;
    while (i < c.size() && (c[i] == ' ' || c[i] == '\t' || c[i] == '\r' || c[i] == '\n'))
        ++i;
    if (i + 4 > c.size())
        return Complete ? TSniff::Other : TSniff::Undecided;
    if ((c[i] != 'S' && c[i] != 's') || c[i + 1] < '0' || c[i + 1] > '9' || !isHexDigit(c[i + 2]))
        return TSniff::Other;
    // The rest of that line is plain text. Not only hexadecimal digits: a record
    // with a damaged character is still S-record text, and must be refused as
    // such rather than be taken for a binary image.
    size_t j = i + 2;
    while (j < c.size() && c[j] >= 0x20 && c[j] < 0x7F)
        ++j;
    if (j == c.size())
        return Complete ? TSniff::SRecord : TSniff::Undecided;
    return c[j] == '\n' || c[j] == '\r' || c[j] == 26 ? TSniff::SRecord : TSniff::Other;
}

} // namespace

bool LooksLikeSRecordText(std::span<const uint8_t> c) { return sniffSRecordText(c, true) == TSniff::SRecord; }

TFirmwareImage LoadFirmwareImage(std::span<const uint8_t> Content, const std::string& FileName) {
    TFirmwareImage result;
    if (hasSRecordExtension(FileName) || LooksLikeSRecordText(Content)) {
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
    TFirmwareFileReader file(FileName);
    const std::string name = FileName.string();
    // The name or else the beginning tells S-record text from a binary image.
    // S-record text is then read piece by piece (a few MB never sit in memory
    // whole, and each piece is still in the processor's cache when it is
    // decoded); a binary image, at most the 1 MiB map, is read whole.
    const bool namedSRecord = hasSRecordExtension(name);
    constexpr size_t HeadSize = 64 * 1024;
    size_t capacity = std::min(HeadSize, file.SizeHint() + 1);
    TFileContent head;
    head.Data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    head.Size = namedSRecord ? 0 : file.Read(head.Data.get(), capacity);
    if (namedSRecord || sniffSRecordText(head.Bytes(), head.Size < capacity) == TSniff::SRecord) {
        TFirmwareImage result;
        result.Format = TFirmwareFormat::SRecord;
        size_t given = 0;
        result.Image->ReadHexText([&](uint8_t* buffer, size_t size) {
            if (given < head.Size) {
                const size_t n = std::min(size, head.Size - given);
                std::copy_n(head.Data.get() + given, n, buffer);
                given += n;
                return n;
            }
            return file.Read(buffer, size);
        });
        result.Image->SetOffset(0);
        return result;
    }
    file.ReadRest(head, capacity);
    return LoadFirmwareImage(head.Bytes(), name);
}

const char* FirmwareFormatName(TFirmwareFormat Format) {
    return Format == TFirmwareFormat::SRecord ? "s-record" : "binary";
}

} // namespace pyralo

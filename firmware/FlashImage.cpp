#include "FlashImage.h"

#include "crc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace pyralo {

TFlashImage::TFlashImage() : FMap(MAXRAM, 0) {}

void TFlashImage::SetOffset(uint32_t Value) {
    const uint64_t moved = uint64_t(FMinUsedAddress) + Value;
    FMinUsedAddress = static_cast<uint32_t>(std::min<uint64_t>(FMaxUsedAddress, moved));
}

uint16_t TFlashImage::GetChecksum() const {
    if (FMinUsedAddress > FMaxUsedAddress)
        return 0xFFFF; // CRC of nothing
    // Addresses beyond the map read as FF, as the upload sends them.
    const uint32_t inMapEnd = std::min<uint32_t>(FMaxUsedAddress, MAXRAM - 1);
    uint16_t crc = 0xFFFF;
    if (FMinUsedAddress < MAXRAM)
        crc = crc16Modbus(FMap.data() + FMinUsedAddress, inMapEnd - FMinUsedAddress + 1, crc);
    const uint8_t fill = 0xFF;
    for (uint64_t a = std::max<uint64_t>(FMinUsedAddress, MAXRAM); a <= FMaxUsedAddress; ++a)
        crc = crc16Modbus(&fill, 1, crc);
    return crc;
}

void TFlashImage::SetMapError(std::string Reason) {
    // The first fault found is the one reported.
    if (FMapError)
        return;
    FMapError = true;
    FMapErrorReason = std::move(Reason);
}

void TFlashImage::StoreRange(uint32_t Address, const uint8_t* Data, size_t Size) {
    std::copy_n(Data, Size, FMap.begin() + Address);
    FMaxUsedAddress = std::max(FMaxUsedAddress, Address + static_cast<uint32_t>(Size) - 1);
    FMinUsedAddress = std::min(FMinUsedAddress, Address);
}

void TFlashImage::ReadBinBytes(std::span<const uint8_t> Data) {
    FMapError = false;
    FMapErrorReason.clear();
    FMinUsedAddress = 0;
    if (Data.empty()) {
        FMaxUsedAddress = 0;
        SetMapError("the file is empty");
        return;
    }
    FMaxUsedAddress = static_cast<uint32_t>(std::min<size_t>(Data.size() - 1, UINT32_MAX));
    const size_t inMap = std::min<size_t>(Data.size(), MAXRAM);
    std::copy_n(Data.begin(), inMap, FMap.begin());
    if (Data.size() > MAXRAM)
        SetMapError("the file holds " + std::to_string(Data.size()) +
                    " bytes, more than the 1048576 bytes of the program memory");
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw EFirmwareFileError("Unable to open " + FileName.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
    if (in.bad() || (size > 0 && in.gcount() != size))
        throw EFirmwareFileError("Unable to read " + FileName.string());
    return bytes;
}

void TFlashImage::ReadHexFile(const std::filesystem::path& FileName) { ReadHexBytes(ReadWholeFile(FileName)); }

void TFlashImage::ReadBinFile(const std::filesystem::path& Filename) { ReadBinBytes(ReadWholeFile(Filename)); }

} // namespace pyralo

// An in-memory image of the instrument's 1 MiB program memory, filled from a
// Motorola S-record text or a raw binary. The readers are pure functions over
// bytes (the file wrappers only read the file), so they can be fuzzed. A file
// that is not a usable image sets MapError with a reason and must never be
// sent to the instrument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pyralo {

inline constexpr uint32_t MAXRAM = 1048576;

// A firmware file that cannot be read.
class EFirmwareFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFlashImage {
public:
    // Every byte 0, both addresses 0, no error.
    TFlashImage();

    // Clears the image to FF and loads S-records.
    void ReadHexFile(const std::filesystem::path& FileName);
    void ReadHexBytes(std::span<const uint8_t> Text);
    // Loads a raw binary at address 0; the rest of the map keeps its bytes.
    void ReadBinFile(const std::filesystem::path& Filename);
    void ReadBinBytes(std::span<const uint8_t> Data);

    // FF for an Index beyond the map.
    uint8_t GetMemory(uint32_t Index) const { return Index < MAXRAM ? FMap[Index] : 0xFF; }
    // An Index beyond the map is ignored.
    void SetMemory(uint32_t Index, uint8_t Value) {
        if (Index < MAXRAM)
            FMap[Index] = Value;
    }
    // Moves the first used address up by Value, never past the last.
    void SetOffset(uint32_t Value);

    uint32_t FirstUsedAddress() const { return FMinUsedAddress; }
    uint32_t LastUsedAddress() const { return FMaxUsedAddress; }
    bool MapError() const { return FMapError; }
    // Why the image is not usable; empty when it is.
    const std::string& MapErrorReason() const { return FMapErrorReason; }
    // CRC-16/MODBUS of the bytes from the first to the last used address.
    uint16_t GetChecksum() const;
    uint16_t Checksum() const { return GetChecksum(); }

private:
    friend class TSRecordLoader;
    void SetMapError(std::string Reason);
    // Size bytes at Address, inside the map.
    void StoreRange(uint32_t Address, const uint8_t* Data, size_t Size);

    std::vector<uint8_t> FMap;
    uint32_t FMinUsedAddress = 0;
    uint32_t FMaxUsedAddress = 0;
    bool FMapError = false;
    std::string FMapErrorReason;
};

// The whole content of a file; EFirmwareFileError when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& FileName);

} // namespace pyralo

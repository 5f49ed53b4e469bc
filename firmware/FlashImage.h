// An in-memory image of the instrument's 1 MiB program memory, filled from a
// Motorola S-record text or a raw binary. The readers are pure functions over
// bytes (the file wrappers only read the file), so they can be fuzzed. A file
// that is not a usable image sets MapError with a reason and must never be
// sent to the instrument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    TFlashImage(const TFlashImage& Other);
    TFlashImage& operator=(const TFlashImage& Other);

    // Clears the image to FF and loads S-records.
    void ReadHexFile(const std::filesystem::path& FileName);
    void ReadHexBytes(std::span<const uint8_t> Text);
    // The same, from a text read piece by piece, so a file of a few MB is never
    // held whole: Next fills Buffer with up to Size bytes and returns how many,
    // 0 at the end (it may throw, e.g. EFirmwareFileError).
    using TTextSource = std::function<size_t(uint8_t* Buffer, size_t Size)>;
    void ReadHexText(const TTextSource& Next);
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

    struct TFree {
        void operator()(uint8_t* p) const;
    };
    // From calloc(): the zero pages cost nothing until written, so a reader that
    // fills the map itself (the S-record reader fills it with FF) or a small
    // binary image does not pay for clearing it first. MAXRAM bytes.
    std::unique_ptr<uint8_t[], TFree> FMap;
    uint32_t FMinUsedAddress = 0;
    uint32_t FMaxUsedAddress = 0;
    bool FMapError = false;
    std::string FMapErrorReason;
};

// The whole content of a file, in a buffer that was not cleared first (a few MB
// of S-records would otherwise be written twice). EFirmwareFileError when it
// cannot be read.
struct TFileContent {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0;
    std::span<const uint8_t> Bytes() const { return {Data.get(), Size}; }
};
TFileContent ReadFileContent(const std::filesystem::path& FileName);

// An open file read with read(), never mapped: a file another program cuts
// short while it is read then just ends early, and is judged as it stands,
// instead of faulting the process. Only a regular file or a pipe with a
// program writing to it is read; anything else (a folder, a device, a named
// pipe without a writer) is refused at once. EFirmwareFileError on failure.
// No firmware image comes near this: the 1 MiB map as S-records of one data
// byte each is about 16 MB of text. A device that never ends (/dev/zero, a
// pipe left open) is refused at this size instead of filling the memory.
inline constexpr size_t MaxFirmwareFileBytes = size_t(64) << 20;

class TFirmwareFileReader {
public:
    explicit TFirmwareFileReader(const std::filesystem::path& FileName);
    ~TFirmwareFileReader();
    TFirmwareFileReader(const TFirmwareFileReader&) = delete;
    TFirmwareFileReader& operator=(const TFirmwareFileReader&) = delete;

    // Fills Buffer as far as the file goes; fewer than Size bytes only at its end.
    size_t Read(uint8_t* Buffer, size_t Size);
    // Appends the rest of the file to Content.
    void ReadRest(TFileContent& Content, size_t& Capacity);
    // The size of a regular file; 0 when unknown (a pipe, a /proc file).
    size_t SizeHint() const { return FSizeHint; }

private:
    std::string FName;
    int FFd = -1;
    size_t FSizeHint = 0;
    size_t FTotal = 0;
    bool FPipe = false; // a pipe not read yet
};
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& FileName);

} // namespace pyralo

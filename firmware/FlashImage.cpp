#include "FlashImage.h"

#include "crc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyralo {

namespace {

uint8_t* zeroedMap() {
    // Fresh zero pages, all mapped in one call: the readers write most of the
    // map, and taking its 256 pages one fault at a time costs more than the
    // whole S-record decoding on some machines.
    void* p = ::mmap(nullptr, MAXRAM, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

} // namespace

void TFlashImage::TFree::operator()(uint8_t* p) const { ::munmap(p, MAXRAM); }

TFlashImage::TFlashImage() : FMap(zeroedMap()) {}

TFlashImage::TFlashImage(const TFlashImage& Other)
    : FMap(zeroedMap()), FMinUsedAddress(Other.FMinUsedAddress), FMaxUsedAddress(Other.FMaxUsedAddress),
      FMapError(Other.FMapError), FMapErrorReason(Other.FMapErrorReason) {
    std::copy_n(Other.FMap.get(), MAXRAM, FMap.get());
}

TFlashImage& TFlashImage::operator=(const TFlashImage& Other) {
    if (this != &Other) {
        std::copy_n(Other.FMap.get(), MAXRAM, FMap.get());
        FMinUsedAddress = Other.FMinUsedAddress;
        FMaxUsedAddress = Other.FMaxUsedAddress;
        FMapError = Other.FMapError;
        FMapErrorReason = Other.FMapErrorReason;
    }
    return *this;
}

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
        crc = crc16Modbus(FMap.get() + FMinUsedAddress, inMapEnd - FMinUsedAddress + 1, crc);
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
    std::copy_n(Data, Size, FMap.get() + Address);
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
    std::copy_n(Data.begin(), inMap, FMap.get());
    if (Data.size() > MAXRAM)
        SetMapError("the file holds " + std::to_string(Data.size()) +
                    " bytes, more than the 1048576 bytes of the program memory");
}

TFirmwareFileReader::TFirmwareFileReader(const std::filesystem::path& FileName)
    : FName(FileName.string()) {
    // Without blocking: a named pipe no program writes to would otherwise hold
    // the open for ever (and a serial device would wait for its carrier).
    FFd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (FFd < 0)
        throw EFirmwareFileError("Unable to open " + FName + ": " + std::strerror(errno));
    struct stat st {};
    std::string refusal;
    if (::fstat(FFd, &st) != 0)
        refusal = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refusal = std::strerror(EISDIR);
    else if (S_ISFIFO(st.st_mode))
        FPipe = true;
    else if (!S_ISREG(st.st_mode))
        // A device or socket: /dev/zero would never end, a terminal would wait.
        refusal = "not a regular file or a pipe";
    if (!refusal.empty()) {
        ::close(FFd);
        throw EFirmwareFileError("Unable to read " + FName + ": " + refusal);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        FSizeHint = static_cast<size_t>(st.st_size);
}

TFirmwareFileReader::~TFirmwareFileReader() { ::close(FFd); }

size_t TFirmwareFileReader::Read(uint8_t* Buffer, size_t Size) {
    if (FPipe && Size > 0) {
        // The first read tells whether a program writes to the pipe: without
        // one it ends at once, with one it has data or would have to wait.
        FPipe = false;
        ssize_t n;
        while ((n = ::read(FFd, Buffer, Size)) < 0 && errno == EINTR) {
        }
        if (n == 0)
            throw EFirmwareFileError("Unable to read " + FName +
                                     ": a pipe with no program writing to it");
        if (n < 0 && errno != EAGAIN)
            throw EFirmwareFileError("Unable to read " + FName + ": " + std::strerror(errno));
        // A writer is there: from now on wait for what it writes.
        ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
        if (n > 0) {
            FTotal += static_cast<size_t>(n);
            return static_cast<size_t>(n) + Read(Buffer + n, Size - static_cast<size_t>(n));
        }
    }
    size_t done = 0;
    while (done < Size) {
        const ssize_t n = ::read(FFd, Buffer + done, Size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFirmwareFileError("Unable to read " + FName + ": " + std::strerror(errno));
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
        FTotal += static_cast<size_t>(n);
        if (FTotal > MaxFirmwareFileBytes)
            throw EFirmwareFileError("Unable to read " + FName +
                                     ": more than 64 MiB, far larger than any firmware image");
    }
    return done;
}

void TFirmwareFileReader::ReadRest(TFileContent& Content, size_t& Capacity) {
    for (;;) {
        if (Content.Size == Capacity) {
            // One byte more than the size, so a file read whole is seen to end in one call.
            const size_t larger = std::max({Capacity * 2, FSizeHint + 1, size_t(65536)});
            auto data = std::make_unique_for_overwrite<uint8_t[]>(larger);
            std::copy_n(Content.Data.get(), Content.Size, data.get());
            Content.Data = std::move(data);
            Capacity = larger;
        }
        const size_t n = Read(Content.Data.get() + Content.Size, Capacity - Content.Size);
        Content.Size += n;
        if (Content.Size < Capacity)
            return;
    }
}

TFileContent ReadFileContent(const std::filesystem::path& FileName) {
    TFirmwareFileReader file(FileName);
    TFileContent content;
    size_t capacity = 0;
    file.ReadRest(content, capacity);
    return content;
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& FileName) {
    const TFileContent content = ReadFileContent(FileName);
    return {content.Data.get(), content.Data.get() + content.Size};
}

void TFlashImage::ReadHexFile(const std::filesystem::path& FileName) { ReadHexBytes(ReadFileContent(FileName).Bytes()); }

void TFlashImage::ReadBinFile(const std::filesystem::path& Filename) { ReadBinBytes(ReadFileContent(Filename).Bytes()); }

} // namespace pyralo

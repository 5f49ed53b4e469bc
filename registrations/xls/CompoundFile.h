// Compound File Binary (version 3, 512-byte sectors) holding a single stream named
// "Workbook", as the .xls format wants it.
//
// Layout: header, the stream's sectors, the FAT sectors, DIFAT sectors when more than
// 109 FAT sectors are needed, one directory sector. Streams shorter than 4096 bytes are
// padded with zeros to 4096 so the file never needs a mini stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

namespace pyralo {

constexpr uint32_t CFB_SECTOR_SIZE = 512;
constexpr uint64_t CFB_MIN_STREAM_SIZE = 4096;
// Version 3 files cannot hold a stream past 2 GB.
constexpr uint64_t CFB_MAX_STREAM_SIZE = 0x80000000ull;

struct TCompoundFileLayout {
    uint64_t streamSize = 0; // as recorded in the directory, padding included
    uint32_t streamSectors = 0;
    uint32_t fatSectors = 0;
    uint32_t difatSectors = 0;
    uint32_t totalSectors() const { return streamSectors + fatSectors + difatSectors + 1; }
    uint64_t fileSize() const { return uint64_t(totalSectors() + 1) * CFB_SECTOR_SIZE; }
};

// Throws EXlsError when the stream is too large for the format.
TCompoundFileLayout PlanCompoundFile(uint64_t streamSize);

// writeStream must write exactly streamSize bytes to the stream it is given. A failed
// output stream is an EXlsError.
void WriteCompoundFile(std::ostream& out, uint64_t streamSize,
                       const std::function<void(std::ostream&)>& writeStream);
void WriteCompoundFile(std::ostream& out, std::string_view stream);
// Replaces the file only once it is completely written.
void WriteCompoundFile(const std::filesystem::path& path, std::string_view stream);

} // namespace pyralo

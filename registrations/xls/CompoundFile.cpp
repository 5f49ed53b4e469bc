/*
 * Wraps one stream in a compound file, written front to back without seeking. PlanCompoundFile
 * first works out how many sectors each part takes, because the header, written first, already
 * holds those counts and the positions of later parts. WriteCompoundFile then emits the header,
 * lets the callback write the stream, pads it, and adds the FAT, DIFAT and directory sectors. The
 * overloads taking a string_view feed this same path, the one with a path through
 * WriteFileAtomically.
 */
#include "CompoundFile.h"

#include "AtomicFile.h"
#include "XlsError.h"

#include <algorithm>
#include <array>
#include <string>

namespace pyralo {

namespace {

constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
constexpr uint32_t ENTRIES_PER_SECTOR = CFB_SECTOR_SIZE / 4;
// These entries fill the header exactly: 76 + 109 * 4 = 512.
constexpr uint32_t HEADER_DIFAT_ENTRIES = 109;
constexpr uint32_t DIFAT_ENTRIES_PER_SECTOR = ENTRIES_PER_SECTOR - 1; // last one links on

using TSector = std::array<char, CFB_SECTOR_SIZE>;

void put16(TSector& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

void put32(TSector& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xFF);
}

void emit(std::ostream& out, const TSector& sector) {
    out.write(sector.data(), sector.size());
    if (!out)
        throw EXlsError("Writing the workbook file failed.");
}

void putDirectoryEntry(TSector& s, size_t at, std::u16string_view name, uint8_t type,
                       uint32_t child, uint32_t startSector, uint64_t size) {
    for (size_t i = 0; i < name.size(); ++i)
        put16(s, at + 2 * i, name[i]);
    // The recorded length is in bytes and includes the terminating zero, so "Workbook" gives 2 *
    // (8 + 1) = 18. An unused entry records 0.
    put16(s, at + 64, uint16_t(name.empty() ? 0 : 2 * (name.size() + 1)));
    s[at + 66] = char(type);
    s[at + 67] = char(type == 0 ? 0 : 1); // black: a one-node tree is trivially balanced
    put32(s, at + 68, NOSTREAM);
    put32(s, at + 72, NOSTREAM);
    put32(s, at + 76, child);
    put32(s, at + 116, startSector);
    put32(s, at + 120, uint32_t(size));
    put32(s, at + 124, uint32_t(size >> 32));
}

} // namespace

TCompoundFileLayout PlanCompoundFile(uint64_t streamSize) {
    if (streamSize > CFB_MAX_STREAM_SIZE)
        throw EXlsError("The workbook is too large for the .xls format (more than 2 GB).");
    TCompoundFileLayout layout;
    layout.streamSize = std::max(streamSize, CFB_MIN_STREAM_SIZE);
    // Rounds up to whole sectors: 4096 bytes take 8, 4097 take 9.
    layout.streamSectors = uint32_t((layout.streamSize + CFB_SECTOR_SIZE - 1) / CFB_SECTOR_SIZE);
    // FAT and DIFAT sectors need FAT entries themselves, so grow until everything fits.
    for (layout.fatSectors = 1;; ++layout.fatSectors) {
        const uint32_t beyondHeader = layout.fatSectors > HEADER_DIFAT_ENTRIES
                                          ? layout.fatSectors - HEADER_DIFAT_ENTRIES
                                          : 0;
        // Also rounded up: 109 FAT sectors need no DIFAT sector, while 110 leave one beyond the
        // header and need one.
        layout.difatSectors =
            (beyondHeader + DIFAT_ENTRIES_PER_SECTOR - 1) / DIFAT_ENTRIES_PER_SECTOR;
        // The smallest file has 8 stream sectors, one FAT sector and the directory, 10 in all,
        // which the 128 entries of a single FAT sector cover.
        if (uint64_t(layout.fatSectors) * ENTRIES_PER_SECTOR >= layout.totalSectors())
            return layout;
    }
}

void WriteCompoundFile(std::ostream& out, uint64_t streamSize,
                       const std::function<void(std::ostream&)>& writeStream) {
    const TCompoundFileLayout layout = PlanCompoundFile(streamSize);
    // Sector numbers leave out the header: the stream starts at sector 0, and sector n lies at
    // byte (n + 1) * 512.
    const uint32_t firstFat = layout.streamSectors;
    const uint32_t firstDifat = firstFat + layout.fatSectors;
    const uint32_t directory = firstDifat + layout.difatSectors;

    TSector sector{};
    static constexpr unsigned char SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(SIGNATURE), std::end(SIGNATURE), sector.begin());
    put16(sector, 24, 0x003E); // minor version
    put16(sector, 26, 0x0003); // major version
    put16(sector, 28, 0xFFFE); // little-endian
    put16(sector, 30, 9);      // 512-byte sectors
    put16(sector, 32, 6);      // 64-byte mini sectors
    put32(sector, 44, layout.fatSectors);
    put32(sector, 48, directory);
    put32(sector, 56, 0x1000); // mini stream cutoff
    put32(sector, 60, ENDOFCHAIN);
    put32(sector, 68, layout.difatSectors ? firstDifat : ENDOFCHAIN);
    put32(sector, 72, layout.difatSectors);
    for (uint32_t i = 0; i < HEADER_DIFAT_ENTRIES; ++i)
        put32(sector, 76 + 4 * i, i < layout.fatSectors ? firstFat + i : FREESECT);
    emit(out, sector);

    // tellp gives -1 when the stream cannot report a position, and the size check below is then
    // skipped.
    const auto before = out.tellp();
    writeStream(out);
    if (!out)
        throw EXlsError("Writing the workbook file failed.");
    if (before != std::streampos(-1) && out.tellp() - before != std::streamoff(streamSize))
        throw EXlsError("Internal error: the workbook stream has not the announced size.");
    // Covers both the rest of the last sector and the 4096-byte minimum. A stream of 5000 bytes
    // takes 10 sectors and 120 zeros; one of 100 bytes takes 8 sectors and 3996 zeros.
    const uint64_t padding = uint64_t(layout.streamSectors) * CFB_SECTOR_SIZE - streamSize;
    static const TSector ZEROS{};
    for (uint64_t left = padding; left > 0;) {
        const auto n = std::min<uint64_t>(left, ZEROS.size());
        out.write(ZEROS.data(), std::streamsize(n));
        left -= n;
    }

    // Computes an entry from the sector's number alone, so the table is never held in memory. The
    // stream's sectors are consecutive, so each one links to n + 1 until the last.
    const auto fatEntry = [&](uint32_t n) -> uint32_t {
        if (n < layout.streamSectors)
            return n + 1 == layout.streamSectors ? ENDOFCHAIN : n + 1;
        if (n < firstDifat)
            return FATSECT;
        if (n < directory)
            return DIFSECT;
        if (n == directory)
            return ENDOFCHAIN;
        return FREESECT;
    };
    // The sector buffer is reused without clearing, because all 128 entries are overwritten each
    // time.
    for (uint32_t f = 0; f < layout.fatSectors; ++f) {
        for (uint32_t i = 0; i < ENTRIES_PER_SECTOR; ++i)
            put32(sector, 4 * i, fatEntry(f * ENTRIES_PER_SECTOR + i));
        emit(out, sector);
    }

    for (uint32_t d = 0; d < layout.difatSectors; ++d) {
        for (uint32_t i = 0; i < DIFAT_ENTRIES_PER_SECTOR; ++i) {
            // The first 109 FAT sectors are listed in the header, so the first slot here stands
            // for number 109, counting from 0.
            const uint32_t fat = HEADER_DIFAT_ENTRIES + d * DIFAT_ENTRIES_PER_SECTOR + i;
            put32(sector, 4 * i, fat < layout.fatSectors ? firstFat + fat : FREESECT);
        }
        put32(sector, 4 * DIFAT_ENTRIES_PER_SECTOR,
              d + 1 < layout.difatSectors ? firstDifat + d + 1 : ENDOFCHAIN);
        emit(out, sector);
    }

    // Directory entries leave some of their bytes unwritten, so what the previous table left in
    // the buffer must be cleared.
    sector.fill(0);
    // The root's child is entry 1, the Workbook stream below. With no mini stream, the root has no
    // start sector and size 0.
    putDirectoryEntry(sector, 0, u"Root Entry", 5, 1, ENDOFCHAIN, 0);
    // Records the padded size: a size under the 4096 cutoff would send readers to the mini stream.
    putDirectoryEntry(sector, 128, u"Workbook", 2, NOSTREAM, 0, layout.streamSize);
    // A directory sector holds four 128-byte entries, so two unused ones fill it up.
    putDirectoryEntry(sector, 256, u"", 0, NOSTREAM, 0, 0);
    putDirectoryEntry(sector, 384, u"", 0, NOSTREAM, 0, 0);
    emit(out, sector);
    out.flush();
    if (!out)
        throw EXlsError("Writing the workbook file failed.");
}

void WriteCompoundFile(std::ostream& out, std::string_view stream) {
    WriteCompoundFile(out, stream.size(), [stream](std::ostream& o) {
        o.write(stream.data(), std::streamsize(stream.size()));
    });
}

void WriteCompoundFile(const std::filesystem::path& path, std::string_view stream) {
    WriteFileAtomically(path, [stream](std::ostream& out) { WriteCompoundFile(out, stream); });
}

} // namespace pyralo

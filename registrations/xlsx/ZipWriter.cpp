/*
 * Writes the headers, entries and central directory of a ZIP archive whose entries are all
 * deflated. beginEntry writes a local header with zeros for the checksum and sizes, the content
 * passes through FBuffer into the pipeline, and endEntry patches the real values into that header.
 * FEntries keeps what finish needs to repeat each header in the directory. Only one entry can be
 * open at a time, as buffer and pipeline are shared.
 */
#include "ZipWriter.h"

#include "XlsxError.h"

#include <limits>

namespace pyralo {

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034b50;
constexpr uint32_t CentralHeaderSignature = 0x02014b50;
constexpr uint32_t EndOfDirectorySignature = 0x06054b50;
constexpr uint16_t VersionNeeded = 20; // deflate
constexpr uint16_t MethodDeflate = 8;
// A fixed time stamp (1980-01-01 00:00) keeps exports of the same data identical.
constexpr uint16_t DosTime = 0;
// Year since 1980, month and day packed into bits 9, 5 and 0: 0 + 32 + 1 = 33.
constexpr uint16_t DosDate = (0 << 9) | (1 << 5) | 1;
// Offsets and sizes are stored in 32-bit fields; they are counted in 64 bits and compared with
// this before being narrowed.
constexpr uint64_t Limit = std::numeric_limits<uint32_t>::max();

// ZIP fields are little-endian; writing byte by byte gives that on any host.
void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

void TZipWriter::writeLocalHeader(TEntry& entry) {
    entry.headerOffset = FOut.position();
    if (entry.headerOffset > Limit)
        throw EXlsxError("Cannot write \"" + FOut.shownName() +
                         "\": the workbook is too large for an .xlsx file (more than 4 GB)");
    std::string header;
    put32(header, LocalHeaderSignature);
    put16(header, VersionNeeded);
    put16(header, 0); // flags
    put16(header, MethodDeflate);
    put16(header, DosTime);
    put16(header, DosDate);
    put32(header, 0); // checksum and sizes: filled in by completeEntry
    put32(header, 0);
    put32(header, 0);
    put16(header, uint16_t(entry.name.size()));
    put16(header, 0); // no extra field
    header += entry.name;
    FOut.write(header);
}

void TZipWriter::completeEntry(const TEntry& entry) {
    if (entry.size > Limit || entry.compressedSize > Limit)
        throw EXlsxError("Cannot write \"" + FOut.shownName() +
                         "\": the workbook is too large for an .xlsx file (more than 4 GB)");
    std::string fields;
    put32(fields, entry.crc);
    put32(fields, uint32_t(entry.compressedSize));
    put32(fields, uint32_t(entry.size));
    // The checksum follows the signature (4 bytes) and five 16-bit fields (10), so it starts at
    // byte 14. The three values must keep this order: checksum, compressed size, size.
    FOut.patch(entry.headerOffset + 14, fields);
    FEntries.push_back(entry);
}

void TZipWriter::addEntry(const std::string& name, std::string_view content) {
    beginEntry(name);
    FBuffer.append(content);
    endEntry();
}

void TZipWriter::beginEntry(const std::string& name) {
    TEntry entry;
    entry.name = name;
    writeLocalHeader(entry);
    // Parked as the last element while the entry is open; endEntry takes it back out and
    // completeEntry adds it again with its final values.
    FEntries.push_back(entry);
    FPipeline = std::make_unique<TDeflatePipeline>(FOut);
    FBuffer.clear();
    // The extra 64 KB leaves room for what is appended between reaching FlushSize and the next
    // flushIfFull.
    FBuffer.reserve(FlushSize + (64 << 10));
}

void TZipWriter::endEntry() {
    FPipeline->push(FBuffer);
    // The checksum and sizes are read only after the pipeline has finished, when they cover the
    // whole entry.
    FPipeline->finish();
    TEntry entry = FEntries.back();
    FEntries.pop_back();
    entry.crc = FPipeline->crc32();
    entry.size = FPipeline->uncompressedSize();
    entry.compressedSize = FPipeline->compressedSize();
    FPipeline.reset();
    completeEntry(entry);
}

void TZipWriter::finish() {
    const uint64_t directoryOffset = FOut.position();
    std::string directory;
    for (const TEntry& e : FEntries) {
        put32(directory, CentralHeaderSignature);
        put16(directory, VersionNeeded); // made by: MS-DOS attributes, version 2.0
        put16(directory, VersionNeeded);
        put16(directory, 0);
        put16(directory, MethodDeflate);
        put16(directory, DosTime);
        put16(directory, DosDate);
        put32(directory, e.crc);
        put32(directory, uint32_t(e.compressedSize));
        put32(directory, uint32_t(e.size));
        put16(directory, uint16_t(e.name.size()));
        put16(directory, 0); // extra field
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, uint32_t(e.headerOffset));
        directory += e.name;
    }
    // Tested before the end record is added, so the casts below cannot cut off the entry count or
    // the directory's offset and size.
    if (directoryOffset + directory.size() > Limit || FEntries.size() > 0xFFFF)
        throw EXlsxError("Cannot write \"" + FOut.shownName() +
                         "\": the workbook is too large for an .xlsx file (more than 4 GB)");
    put32(directory, EndOfDirectorySignature);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, uint16_t(FEntries.size()));
    put16(directory, uint16_t(FEntries.size()));
    put32(directory, uint32_t(directory.size() - 0)); // replaced below
    put32(directory, uint32_t(directoryOffset));
    put16(directory, 0);
    // The directory's size excludes the end record (22 bytes) written with it.
    const uint32_t directorySize = uint32_t(directory.size() - 22);
    // The size field lies 12 bytes into the end record, after the signature and four 16-bit
    // fields.
    for (int i = 0; i < 4; ++i)
        directory[directory.size() - 22 + 12 + i] = char((directorySize >> (8 * i)) & 0xFF);
    FOut.write(directory);
}

} // namespace pyralo

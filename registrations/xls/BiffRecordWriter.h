// Frames BIFF8 records (type u16, size u16, data) into a byte buffer that is handed to an
// output stream in large blocks, or kept whole when there is no stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace pyralo {

constexpr size_t BIFF_MAX_RECORD_DATA = 8224;
constexpr uint16_t BIFF_CONTINUE = 0x003C;

class TBiffRecordWriter {
public:
    explicit TBiffRecordWriter(std::ostream* sink = nullptr) : FSink(sink) {}

    void beginRecord(uint16_t type);
    void endRecord();
    // Stream position of the open record's header.
    uint64_t recordStart() const { return FFlushed + FRecordStart; }
    // Data bytes in the open record so far.
    size_t recordSize() const { return FBuffer.size() - FRecordStart - 4; }

    void u8(uint8_t v) { FBuffer.push_back(char(v)); }
    void u16(uint16_t v) {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        FBuffer.append(b, 2);
    }
    void u32(uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        FBuffer.append(b, 4);
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(uint32_t(bits));
        u32(uint32_t(bits >> 32));
    }
    void bytes(std::string_view data) { FBuffer.append(data); }

    // A whole record in one go: the fast path for cells.
    void record(uint16_t type, std::string_view data);

    void patch32(uint64_t position, uint32_t v);

    // Bytes produced so far, flushed or not.
    uint64_t position() const { return FFlushed + FBuffer.size(); }
    void flush();
    const std::string& buffer() const { return FBuffer; }

private:
    std::ostream* FSink;
    std::string FBuffer;
    uint64_t FFlushed = 0;
    size_t FRecordStart = 0;
    bool FRecordOpen = false;
};

} // namespace pyralo

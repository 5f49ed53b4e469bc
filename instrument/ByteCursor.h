// Little-endian readers and writers over a bounds-checked cursor.
// Records are decoded field by field with these instead of laying structs over
// bytes, so a short buffer is an error, never a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace pyralo {

class ERangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Reads from a view it does not own, so the bytes must outlive the reader. FPos moves only in take
// and never passes the end; a read that throws there leaves it where it was.
class TByteReader {
public:
    explicit TByteReader(std::span<const uint8_t> data) : FData(data) {}

    size_t remaining() const { return FData.size() - FPos; }
    size_t position() const { return FPos; }

    uint8_t u8() { return take(1)[0]; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    // The low byte comes first: bytes 34 12 (hex) give 0x1234.
    uint16_t u16() {
        auto b = take(2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        auto b = take(4);
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() {
        // Two statements fix the order of the reads, since the operands of a single | expression
        // may be evaluated in either order. With 4 to 7 bytes left, the low half is consumed
        // before the high half throws.
        uint64_t lo = u32();
        uint64_t hi = u32();
        return lo | (hi << 32);
    }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    void bytes(uint8_t* out, size_t n) {
        auto b = take(n);
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n)
            std::memcpy(out, b.data(), n);
    }
    void skip(size_t n) { take(n); }

private:
    std::span<const uint8_t> take(size_t n) {
        // Compared with what is left, because FPos + n could wrap for a huge n and pass the check.
        if (n > remaining())
            throw ERangeError("record read past the end of its data");
        auto s = FData.subspan(FPos, n);
        FPos += n;
        return s;
    }
    std::span<const uint8_t> FData;
    size_t FPos = 0;
};

// Fills a caller-owned buffer of fixed size. A put that does not fit throws before it copies, but
// u64 and zeros use several puts and can leave part of their bytes written.
class TByteWriter {
public:
    explicit TByteWriter(std::span<uint8_t> out) : FOut(out) {}

    size_t position() const { return FPos; }

    void u8(uint8_t v) { put(&v, 1); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u16(uint16_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        put(b, 2);
    }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        put(b, 4);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void bytes(const uint8_t* in, size_t n) { put(in, n); }
    void zeros(size_t n) {
        for (size_t i = 0; i < n; ++i)
            u8(0);
    }

private:
    void put(const uint8_t* p, size_t n) {
        if (n > FOut.size() - FPos)
            throw ERangeError("record write past the end of its buffer");
        if (n)
            std::memcpy(FOut.data() + FPos, p, n);
        FPos += n;
    }
    std::span<uint8_t> FOut;
    size_t FPos = 0;
};

} // namespace pyralo

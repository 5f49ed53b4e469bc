// The 4-byte number of BIFF8 RK and MULRK cells: 30 bits that are either a signed integer
// or the top of an IEEE double, bit 1 telling which, and bit 0 asking the reader to divide
// by 100. A number is stored this way only when a reader gets the very same double back,
// otherwise the cell stays a NUMBER record holding all 8 bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace pyralo {

constexpr uint32_t RK_TIMES_100 = 0x1;
constexpr uint32_t RK_INTEGER = 0x2;
constexpr int32_t RK_INTEGER_MIN = -(1 << 29);
constexpr int32_t RK_INTEGER_MAX = (1 << 29) - 1;

// What a reader makes of an RK number: the division by 100 is an IEEE division of the
// decoded double, as xlrd, libfreexl and Excel do it.
inline double DecodeRk(uint32_t rk) {
    double value = (rk & RK_INTEGER)
                       ? double(std::bit_cast<int32_t>(rk) >> 2)
                       : std::bit_cast<double>(uint64_t(rk & ~uint32_t(3)) << 32);
    if (rk & RK_TIMES_100)
        value /= 100.0;
    return value;
}

namespace rk_detail {

constexpr uint64_t LOW_34_BITS = (uint64_t(1) << 34) - 1;

inline bool sameDouble(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// The top 30 bits of the double, if the other 34 are zero.
inline std::optional<uint32_t> topBits(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if (bits & LOW_34_BITS)
        return std::nullopt;
    return uint32_t(bits >> 32);
}

inline std::optional<uint32_t> integer(double value) {
    if (!(value >= RK_INTEGER_MIN && value <= RK_INTEGER_MAX))
        return std::nullopt;
    const auto i = int32_t(value);
    if (!sameDouble(double(i), value)) // a fraction, or -0.0, which the integer loses
        return std::nullopt;
    return (uint32_t(i) << 2) | RK_INTEGER;
}

} // namespace rk_detail

// The RK number that decodes to exactly `value`, bit for bit, if there is one.
//
// Whole numbers whose double has few significant bits (dates, most counts) take the double
// form, so readers that tell integers from doubles (libfreexl) keep reporting a double
// for them. Hundredths, the bulk of a registration, take the integer-times-100 form.
inline std::optional<uint32_t> EncodeRk(double value) {
    using namespace rk_detail;
    if (const auto rk = topBits(value))
        return rk;
    const double scaled = value * 100.0;
    // The product may land a rounding step outside the range although the integer is in it.
    if (scaled > RK_INTEGER_MIN - 1.0 && scaled < RK_INTEGER_MAX + 1.0) {
        // Rounding half away from zero in one conversion; the check below catches a miss.
        const auto rounded = int64_t(scaled + (scaled < 0 ? -0.5 : 0.5));
        if (rounded >= RK_INTEGER_MIN && rounded <= RK_INTEGER_MAX) {
            const uint32_t rk = (uint32_t(rounded) << 2) | RK_INTEGER | RK_TIMES_100;
            if (sameDouble(DecodeRk(rk), value))
                return rk;
        }
    }
    if (const auto rk = integer(value))
        return rk;
    if (const auto rk = topBits(scaled); rk && sameDouble(DecodeRk(*rk | RK_TIMES_100), value))
        return *rk | RK_TIMES_100;
    return std::nullopt;
}

} // namespace pyralo

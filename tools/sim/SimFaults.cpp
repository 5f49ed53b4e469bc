/*
 * Builds raw bytes for the line: a framed block whose CRC the caller chooses, so a wrong one can
 * be sent, and noise drawn from the caller's generator, so equal seeds give equal noise.
 */
#include "SimFaults.h"

#include "FrameCodec.h"

namespace pyralo {
namespace {

void putStuffed(std::vector<uint8_t>& out, uint8_t b) {
    if (b == DLE_CHAR)
        out.push_back(DLE_CHAR);
    out.push_back(b);
}

uint8_t nonDleByte(std::mt19937_64& rng) {
    const auto b = static_cast<uint8_t>(rng());
    return b == DLE_CHAR ? 0x11 : b;
}

} // namespace

std::vector<uint8_t> encodeFrameWithCrc(const std::vector<uint8_t>& block, uint16_t crc) {
    std::vector<uint8_t> out{DLE_CHAR, STX_CHAR};
    for (uint8_t b : block)
        putStuffed(out, b);
    // The CRC goes low byte first and is stuffed like data, since either of its bytes can equal
    // DLE.
    putStuffed(out, static_cast<uint8_t>(crc & 0xFF));
    putStuffed(out, static_cast<uint8_t>(crc >> 8));
    out.push_back(DLE_CHAR);
    out.push_back(ETX_CHAR);
    return out;
}

std::vector<uint8_t> makeGarbage(std::mt19937_64& rng) {
    std::vector<uint8_t> out;
    const size_t loose = 1 + rng() % 16;
    for (size_t i = 0; i < loose; ++i)
        out.push_back(nonDleByte(rng));
    out.push_back(DLE_CHAR);
    out.push_back(STX_CHAR);
    // May be 0, which leaves DLE STX directly followed by the closing bad escape.
    const size_t half = rng() % 24;
    for (size_t i = 0; i < half; ++i)
        out.push_back(nonDleByte(rng));
    out.push_back(DLE_CHAR);
    out.push_back(0x00);
    return out;
}

} // namespace pyralo

// Framing of instrument blocks on the serial line.
// A frame is DLE STX, the block with every DLE doubled, the CRC-16/MODBUS of the
// block (low byte first, DLE doubled), DLE ETX. The receiver is a byte-at-a-time
// state machine over fixed buffers: it never allocates, so it keeps up with a
// download at full line rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace pyralo {

constexpr uint8_t DLE_CHAR = 0x10;
constexpr uint8_t STX_CHAR = 0x02;
constexpr uint8_t ETX_CHAR = 0x03;
constexpr uint32_t BLOCKSIZE = 32767;
constexpr size_t BUFFERSIZE = BLOCKSIZE + 1;

constexpr uint32_t PROT_IDLE = 1;
constexpr uint32_t PROT_DLE = 2;
constexpr uint32_t PROT_STX = 4;
constexpr uint32_t PROT_DLEDATA = 8;
constexpr uint32_t PROT_DONE = 16;
constexpr uint32_t PROT_TIMEOUT = 32;
constexpr uint32_t PROT_OVERFLOW = 64;
constexpr uint32_t PROT_ERROR = 256;
constexpr uint32_t PROT_WORKING = PROT_IDLE | PROT_DLE | PROT_STX | PROT_DLEDATA;
constexpr uint32_t PROT_FAULT = PROT_TIMEOUT | PROT_OVERFLOW | PROT_ERROR;

using TBlockBuffer = std::array<uint8_t, BUFFERSIZE>;

class EFrameError : public std::exception {
public:
    explicit EFrameError(const char* what) : FWhat(what) {}
    const char* what() const noexcept override { return FWhat; }

private:
    const char* FWhat;
};

// Encodes Block into Out and returns the frame length. An empty block, or one
// whose frame would not fit Out, is an EFrameError before anything is written.
size_t EncodeFrame(std::span<const uint8_t> Block, TBlockBuffer& Out);

// Largest frame a block of n bytes can need (every byte and both CRC bytes doubled).
constexpr size_t maxFrameSize(size_t n) { return 2 + 2 * n + 4 + 2; }

// Receive state machine. Valid blocks go to OnBlock (identifier byte first, CRC cut
// off); corrupt frames, bad escapes and overflows are dropped silently.
class TFrameReceiver {
public:
    using TBlockHandler = std::function<void(const TBlockBuffer& Block, int Count)>;

    TBlockHandler OnBlock;

    uint32_t ProtocolState = PROT_IDLE;
    TBlockBuffer InputData{};
    uint32_t InputCount = 0;

    // Counters for diagnostics and tests.
    uint64_t FramesDropped = 0;
    uint64_t FramesAccepted = 0;

    void ResetProtocol() { ProtocolState = PROT_IDLE; }
    void HandleByte(uint8_t B);
    void HandleBytes(std::span<const uint8_t> Bytes) {
        for (uint8_t b : Bytes)
            HandleByte(b);
    }

private:
    void EnterByte(uint8_t InByte);
    bool ValidData() const;
    void dropFrame(uint32_t reason);
};

} // namespace pyralo

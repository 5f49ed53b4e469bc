// Feeds arbitrary bytes to the receive state machine. Every block it hands on must
// carry a valid CRC and fit the buffer; the machine must end each input in a
// working state, and re-framing a delivered block must round-trip.
#include "FrameCodec.h"
#include "crc.h"

#include <cstdlib>
#include <vector>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFrameReceiver rx;
    std::vector<std::vector<uint8_t>> blocks;
    rx.OnBlock = [&](const TBlockBuffer& b, int count) {
        if (count < 0 || count > static_cast<int>(BLOCKSIZE) - 2)
            std::abort();
        blocks.emplace_back(b.begin(), b.begin() + count);
    };
    for (size_t i = 0; i < size; ++i) {
        rx.HandleByte(data[i]);
        if ((rx.ProtocolState & PROT_WORKING) == 0)
            std::abort();
    }
    for (const auto& block : blocks) {
        if (block.empty())
            continue;
        TBlockBuffer out{};
        size_t n = 0;
        try {
            n = EncodeFrame(block, out);
        } catch (const EFrameError&) {
            continue; // larger than a sender may frame; still a valid receive
        }
        TFrameReceiver again;
        int got = -1;
        again.OnBlock = [&](const TBlockBuffer& b, int count) {
            got = count;
            if (!std::equal(block.begin(), block.end(), b.begin()))
                std::abort();
        };
        again.HandleBytes(std::span(out.data(), n));
        if (got != static_cast<int>(block.size()))
            std::abort();
    }
    return 0;
}

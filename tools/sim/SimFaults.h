// Faults the simulator can inject into its replies. Requests are numbered from
// 1 in arrival order over all commands, including those it does not answer.
// A delayed reply holds back the replies after it, as the instrument serves one
// request at a time: replies always leave in the order of their requests.
#pragma once

#include "FrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace pyralo {

struct TSimFaults {
    std::set<uint64_t> DropReply;  // no reply to these requests
    std::set<uint64_t> CorruptCrc; // reply with a wrong CRC
    std::set<uint64_t> WrongCode;  // reply code + 128 (no real command uses it)
    std::map<uint64_t, int> DelayReply; // extra delay in ms for one request
    // Sensor table adds (command 24, counted from 1 over the session) that fail:
    // the row is not stored and no reply comes, as from a busy instrument.
    std::set<uint64_t> FailAdd;
    int DelayMs = 0;                    // delay of every reply
    uint64_t FirmwareSilentFromBlock = 0; // no reply to this firmware data block (1 = first) and later ones
    bool Garbage = false;               // noise before every frame sent
    uint64_t GarbageSeed = 1;
    // LatePercent % of the replies, drawn at random (seeded by LateSeed), are
    // delayed by a time drawn uniformly from LateMinMs..LateMaxMs.
    int LatePercent = 0;
    int LateMinMs = 0;
    int LateMaxMs = 0;
    uint64_t LateSeed = 1;

    int delayFor(uint64_t request) const {
        const auto it = DelayReply.find(request);
        return DelayMs + (it == DelayReply.end() ? 0 : it->second);
    }
};

// The largest block a frame can carry: the host's receiver holds at most
// BLOCKSIZE unstuffed bytes, the block and its two CRC bytes.
inline constexpr size_t MaxReplyBlock = BLOCKSIZE - 2;

// Frame of Block with the given CRC (DLEs doubled as usual). Its length is not
// limited: DLE stuffing may make it up to twice the block.
std::vector<uint8_t> encodeFrameWithCrc(const std::vector<uint8_t>& block, uint16_t crc);

// Noise the host's receiver provably recovers from: loose bytes that are never
// DLE (dropped while idle), then a half frame (DLE STX and non-DLE bytes) that is
// closed by DLE followed by 0x00 - a bad escape, which drops the half frame and
// leaves the receiver idle. A bare half frame would not do: the next frame's
// DLE STX inside it is a bad escape too, and that frame would be lost with it.
std::vector<uint8_t> makeGarbage(std::mt19937_64& rng);

} // namespace pyralo

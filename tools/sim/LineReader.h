// Input side of the simulated cable. When paced, the bytes the host writes
// cost line time as on the real cable, 460800 baud 8N1 (46,080 bytes/s):
// without this a host that mostly sends (a firmware upload) would seem faster
// than the line.
//
// The line model: the host's bytes start on the line when they reach this
// process (the pty does not say when the host wrote them; reading them is the
// first moment they are known), one after another, never before the bytes read
// earlier have crossed it. Their arrival, when the last of them has crossed
// the line, is known the moment they are read, so they are handed on at once
// with that time (arrivalNs), and whatever they cause to be sent back starts
// on the line only then (TLineWriter holds it until its own line time is over
// too). The host sees the same times as if the instrument had waited for the
// bytes, and this process wakes once per reply instead of once more to let
// the request arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace pyralo {

class TLineReader {
public:
    std::function<void(std::span<const uint8_t>)> OnBytes;
    void setPaced(bool paced) { FPaced = paced; }
    // Bytes just read from the line.
    void received(const uint8_t* data, size_t size);
    // Forgets the line's state (the cable went).
    void clear() { FLineFreeNs = 0; }
    // While OnBytes runs (paced): when those bytes' last one crosses the line,
    // on TLineWriter's clock; 0 otherwise, or unpaced.
    int64_t arrivalNs() const { return FArrivalNs; }

private:
    bool FPaced = false;
    int64_t FLineFreeNs = 0;
    int64_t FArrivalNs = 0;
};

} // namespace pyralo

/*
 * Counts due samples from the time elapsed since start, not since the last call, so late polling
 * causes no drift.
 */
#include "SampleClock.h"

#include <algorithm>

namespace pyralo {

void TSampleClock::start(int64_t nowNs, int64_t periodNs) {
    FStartNs = nowNs;
    // Keeps the divisor in takeDue above zero.
    FPeriodNs = std::max<int64_t>(1, periodNs);
    FTaken = 0;
    FRunning = true;
}

uint64_t TSampleClock::takeDue(int64_t nowNs) {
    if (!FRunning || nowNs <= FStartNs)
        return 0;
    // Start 0, period 100, one taken: at 350 due is 3, fresh 2.
    const auto due = static_cast<uint64_t>((nowNs - FStartNs) / FPeriodNs);
    const uint64_t fresh = due > FTaken ? due - FTaken : 0;
    FTaken = std::max(FTaken, due);
    return fresh;
}

int64_t TSampleClock::untilNext(int64_t nowNs) const {
    const int64_t next = FStartNs + static_cast<int64_t>(FTaken + 1) * FPeriodNs;
    return std::max<int64_t>(0, next - nowNs);
}

} // namespace pyralo

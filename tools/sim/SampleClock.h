// When the instrument's converter has a sample ready in calibration mode: one
// period after calibration mode was switched on, then every period, on the
// converter's own clock. A gain change does not restart it (the converter runs
// on). The simulator asks which samples fell due; one that was held up (a
// loaded machine, a blocked event loop) gets all of them at once, so that over
// any stretch of time it sends what the real converter would, never fewer.
#pragma once

#include <cstdint>

namespace pyralo {

class TSampleClock {
public:
    // Starts counting at nowNs with this period (> 0), nanoseconds.
    void start(int64_t nowNs, int64_t periodNs);
    void stop() { FRunning = false; }
    bool running() const { return FRunning; }

    // The samples that fell due by nowNs and were not taken yet; they count as
    // taken from now on.
    uint64_t takeDue(int64_t nowNs);
    // Nanoseconds from nowNs until the next sample falls due (0 when one is
    // due already).
    int64_t untilNext(int64_t nowNs) const;

private:
    int64_t FStartNs = 0;
    int64_t FPeriodNs = 1;
    uint64_t FTaken = 0;
    bool FRunning = false;
};

} // namespace pyralo

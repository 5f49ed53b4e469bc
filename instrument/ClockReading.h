// The instrument's clock beside the PC's, read together at the start of a
// download and kept with it.
//
// The instrument's clock has no time zone: it keeps the wall time it was last set
// to, and SYNC sets it from the PC's local wall time. Its offset is therefore taken
// against the PC's local wall time at the moment of the reading. The PC's time is
// kept in UTC together with its zone's offset from UTC at that moment, so the
// offset comes out the same wherever and whenever the reading is looked at later.
#pragma once

#include "QvTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace pyralo {

struct TClockReading {
    TClockDateTime Instrument{};    // the record as the instrument sent it
    int64_t PcUtcMs = 0;            // the PC's time as the reply came, ms since 1970-01-01 UTC
    int32_t PcUtcOffsetSeconds = 0; // the PC's local wall time minus UTC at that moment
    bool operator==(const TClockReading&) const = default;
};

// The instrument's clock with the PC's clock at PcNow (its zone's offset included).
TClockReading ClockReadingAt(const TClockDateTime& Instrument, const QDateTime& PcNow);

// The instrument's clock minus the PC's local wall time, in whole seconds; each
// clock is taken to the second it showed (the instrument sends no fraction).
// None when the instrument's record is no valid date and time.
std::optional<int64_t> ClockOffsetSeconds(const TClockReading& Reading);

// "5 s ahead of the PC", "1 h 2 min 3 s behind the PC", "in step with the PC".
QString ClockOffsetText(int64_t Seconds);

// "+5 s", "-3603 s", "0 s": the offset as a signed number of seconds.
QString SignedSecondsText(int64_t Seconds);

} // namespace pyralo

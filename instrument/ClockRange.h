// Which dates the instrument's clock is set to. 0, what the conversions give for
// "no date", is 1899-12-30 and so outside; past 9999 there is no date-time value.
#pragma once

#include "QvTypes.h"

#include <QDateTime>

namespace pyralo {

inline constexpr int MinClockYear = 1900;
inline constexpr int MaxClockYear = 9999;

inline bool ClockCanHold(const QDateTime& Value) {
    return Value.isValid() && Value.date().year() >= MinClockYear && Value.date().year() <= MaxClockYear;
}

inline bool ClockCanHold(TDateTime Value) {
    TDateTimeParts p;
    return TryDecodeDateTime(Value, p) && p.Year >= MinClockYear && p.Year <= MaxClockYear;
}

} // namespace pyralo

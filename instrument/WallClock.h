// The instrument's clock has no time zone. These conversions keep its times as
// plain calendar fields, so a time that the PC's zone skips or repeats (the
// daylight-saving hours) survives unchanged, and texts read the same under every
// locale. DateTimeToQDateTime (QvTypes.h) gives a UTC-spec QDateTime for the same
// reason.
#pragma once

#include "QvTypes.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace pyralo {

// The PC's local wall-clock time, carried in a UTC-spec QDateTime.
QDateTime WallClockNow();
// "YYYY-MM-DDTHH:MM:SS" read as plain calendar fields; nothing when malformed.
std::optional<TDateTime> DateTimeFromText(const QString& Text);
// The program's fixed form "yyyy-MM-dd HH:mm:ss" (or "yyyy-MM-dd"), the same
// under every locale; empty when the value cannot be decoded.
QString DateTimeText(TDateTime Value, bool WithTime = true);

} // namespace pyralo

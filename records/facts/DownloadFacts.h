// What a download's event adds beyond its registrations: the instrument's clock
// against the PC's at its start, and what became of the instrument's memory.
#pragma once

#include "ClockReading.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace pyralo {

// "Clock": {"Instrument", "PcUtc", "PcUtcOffsetSeconds", "OffsetSeconds"}; the
// offset is null when the instrument's clock held no valid date. Nothing when
// the clock was not read.
void AddClockReading(QJsonObject& Payload, const std::optional<TClockReading>& Clock);

// "MemoryErase": "erased", "declined", "refused: ..." or "failed: ..."; nothing
// when no erase was asked for.
void AddMemoryErase(QJsonObject& Payload, const QString& Outcome);

// The instrument's clock as the event's own column takes it; empty when not read
// or no valid date.
QString RecordedClock(const std::optional<TClockReading>& Clock);

} // namespace pyralo

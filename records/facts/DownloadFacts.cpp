/*
 * Adds the clock reading and the memory's fate to a download's payload. What was not read or not
 * asked for adds no field.
 */
#include "DownloadFacts.h"

#include "ConnectedFacts.h"
#include "RecordEvent.h"

namespace pyralo {

void AddClockReading(QJsonObject& Payload, const std::optional<TClockReading>& Clock) {
    if (!Clock)
        return;
    // Without an offset the field is still written, as JSON null, and Instrument is then empty.
    const std::optional<int64_t> offset = ClockOffsetSeconds(*Clock);
    Payload.insert(
        QLatin1String("Clock"),
        QJsonObject{
            {"Instrument", RecordedClock(Clock)},
            {"PcUtc", UtcText(QDateTime::fromMSecsSinceEpoch(Clock->PcUtcMs, Qt::UTC))},
            {"PcUtcOffsetSeconds", Clock->PcUtcOffsetSeconds},
            {"OffsetSeconds", offset ? QJsonValue(static_cast<qint64>(*offset)) : QJsonValue()}});
}

void AddMemoryErase(QJsonObject& Payload, const QString& Outcome) {
    if (!Outcome.isEmpty())
        Payload.insert(QLatin1String("MemoryErase"), Outcome);
}

// The test for a reading comes first because the offset needs one to work on.
QString RecordedClock(const std::optional<TClockReading>& Clock) {
    if (!Clock || !ClockOffsetSeconds(*Clock))
        return {};
    return InstrumentClockText(ClockDateTime2DateTime(Clock->Instrument));
}

} // namespace pyralo

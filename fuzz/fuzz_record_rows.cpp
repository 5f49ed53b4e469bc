// Decodes arbitrary bytes as station-record rows read back from a database
// (nine text fields) and as lines of the fallback file: every field is checked,
// and what decodes encodes to a row that decodes to the same event. What the
// history shows of an event (its summary, the drift of a calibration's factors)
// is made from any payload that decodes.
#include "CalibrationDrift.h"
#include "EventSummary.h"
#include "RecordEvent.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace pyralo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> fields = bytes.split('\x1f');
    TEventRow row;
    QString* targets[] = {&row.Id,     &row.Station,    &row.User, &row.PcTime, &row.InstrumentClock,
                        &row.Serial, &row.DeviceName, &row.Kind, &row.Payload};
    for (qsizetype i = 0; i < fields.size() && i < 9; ++i)
        *targets[i] = QString::fromUtf8(fields[i]);
    try {
        const TRecordEvent event = DecodeEventRow(row);
        const TRecordEvent again = DecodeEventRow(EncodeEvent(event));
        if (again.Id != event.Id || again.PcTime != event.PcTime || again.Kind != event.Kind ||
            again.Payload != event.Payload || again.Serial != event.Serial)
            std::abort();
        (void)EventSummary(event);
        const std::vector<TGainDrift> drift = CalibrationDrift({event});
        if (drift.size() != 7)
            std::abort();
        for (const TGainDrift& g : drift) {
            for (const TDriftPoint& p : g.AsFound)
                if (p.When != event.PcTime)
                    std::abort();
            for (const TDriftPoint& p : g.AsLeft)
                if (p.When != event.PcTime || p.Span == 0)
                    std::abort();
        }
    } catch (const ERecordsError&) {
    }
    for (const TRecordEvent& e : ReadFallbackEvents(bytes))
        if (ReadFallbackEvents(FallbackLine(e)).size() != 1)
            std::abort();
    return 0;
}

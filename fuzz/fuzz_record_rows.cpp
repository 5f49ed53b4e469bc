// Decodes arbitrary bytes as station-record rows read back from a database
// (nine text fields) and as lines of the fallback file: every field is checked,
// and what decodes encodes to a row that decodes to the same event. What the
// history shows of an event (its summary, the drift of a calibration's factors)
// is made from any payload that decodes. The check a push makes of the same
// bytes as stored takes only rows that decode, and then the row the program
// itself writes of the event too; a text it takes as a JSON object is one to
// Qt's parser as well.
#include "CalibrationDrift.h"
#include "EventSummary.h"
#include "RecordEvent.h"
#include "TextChecks.h"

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
    if (IsJsonObjectText(std::string_view(bytes.constData(), std::size_t(bytes.size()))) &&
        !QJsonDocument::fromJson(bytes).isObject())
        std::abort();
    const auto asStored = [](const QList<QByteArray>& f) {
        const auto at = [&](qsizetype i) {
            return i < f.size() ? std::string_view(f[i].constData(), std::size_t(f[i].size()))
                                : std::string_view();
        };
        try {
            CheckEventRowText({at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)});
            return true;
        } catch (const ERecordsError&) {
            return false;
        }
    };
    const bool pushable = asStored(fields);
    try {
        const TRecordEvent event = DecodeEventRow(row);
        const TEventRow written = EncodeEvent(event);
        if (pushable &&
            !asStored({written.Id.toUtf8(), written.Station.toUtf8(), written.User.toUtf8(),
                       written.PcTime.toUtf8(), written.InstrumentClock.toUtf8(),
                       written.Serial.toUtf8(), written.DeviceName.toUtf8(), written.Kind.toUtf8(),
                       written.Payload.toUtf8()}))
            std::abort();
        const TRecordEvent again = DecodeEventRow(written);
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
        // A push sends nothing the station could not read back itself.
        try {
            DecodeEventRow(row);
        } catch (const ERecordsError&) {
            if (pushable)
                std::abort();
        }
    }
    for (const TRecordEvent& e : ReadFallbackEvents(bytes))
        if (ReadFallbackEvents(FallbackLine(e)).size() != 1)
            std::abort();
    return 0;
}

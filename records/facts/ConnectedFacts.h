// The fields of the "connected" event, from the instrument's own records only,
// so that the small link-only client can record it without the file and
// export libraries the other events need.
#pragma once

#include "RecordEvent.h"
#include "StationRecorder.h"

#include "QvTypes.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace pyralo {

// Instrument times as the instrument shows them (no zone), ISO 8601 with a T.
QString InstrumentClockText(TDateTime value);

// Serial number and device name as the instrument reports them.
TRecordedInstrument RecordedInstrument(const TFactorySettings& factory,
                                       std::optional<TDateTime> clock = {});

// The clock as read before and after it was set to the PC's time.
struct TClockSync {
    TDateTime Before = 0;
    TDateTime Pc = 0;
    TDateTime After = 0;
};

QJsonObject ConnectedPayload(const TFactorySettings& factory,
                             const TCalibrationSettings& calibration,
                             const std::optional<TClockSync>& sync = {});

// Offset and span per gain, as JSON.
QJsonArray FactorsJson(const TCalibrationSettings& calibration);

// Hardware and firmware versions, serial and name, as JSON.
QJsonObject FactoryJson(const TFactorySettings& factory);

} // namespace pyralo

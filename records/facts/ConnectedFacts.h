// The fields of the "connected" event, from the instrument's own records only,
// so that the small link-only client can record it without the file and
// export libraries the other events need. The JSON itself is made in
// ConnectedFactsText.h, where the client's Qt-free path takes it too.
#pragma once

#include "ConnectedFactsText.h"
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

QJsonObject ConnectedPayload(const TFactorySettings& factory,
                             const TCalibrationSettings& calibration,
                             const std::optional<TClockSync>& sync = {});

// Offset and span per gain, as JSON.
QJsonArray FactorsJson(const TCalibrationSettings& calibration);

// Hardware and firmware versions, serial and name, as JSON.
QJsonObject FactoryJson(const TFactorySettings& factory);

} // namespace pyralo

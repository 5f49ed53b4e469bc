// The payload of the "connected" event as JSON text, made without Qt: the
// command-line client's own link commands record it through SQLite's C library,
// and ConnectedFacts.h gives the same text to the Qt programs as a QJsonObject,
// so every program stores the same bytes for the same instrument.
#pragma once

#include "QvTypes.h"

#include <optional>
#include <string>

namespace pyralo {

// The clock as read before and after it was set to the PC's time.
struct TClockSync {
    TDateTime Before = 0;
    TDateTime Pc = 0;
    TDateTime After = 0;
};

// Hardware and firmware versions, OEM type, serial and name.
std::string FactoryJsonText(const TFactorySettings& factory);

// The factory fields, the calibration date the instrument reports and, after a
// clock set to the PC's time, the clock before and after with its drift.
std::string ConnectedPayloadText(const TFactorySettings& factory,
                                 const TCalibrationSettings& calibration,
                                 const std::optional<TClockSync>& sync = {});

} // namespace pyralo

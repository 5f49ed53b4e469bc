/*
 * Writes the instrument's identity as JSON text and, for the connected event, adds the calibration
 * date and the clock's drift. Both public functions start from the same factory fields, so these
 * cannot differ between them.
 */
#include "ConnectedFactsText.h"

#include "DateTimeText.h"
#include "JsonText.h"

#include <cmath>

namespace pyralo {

namespace {

// Returns the open builder instead of its text, so that ConnectedPayloadText can add its fields to
// the same object.
TJsonObjectText factoryFields(const TFactorySettings& f) {
    TJsonObjectText o;
    o.String("SerialNumber", TextFieldUtf8(f.SerialNumber))
        .String("DeviceName", TextFieldUtf8(f.DeviceName))
        .String("HardwareVersion", VersionTextPlain(f.HardwareVersion))
        .String("FirmwareVersion", VersionTextPlain(f.FirmwareVersion))
        .Integer("OEMType", f.OEMType);
    return o;
}

} // namespace

std::string FactoryJsonText(const TFactorySettings& factory) {
    return factoryFields(factory).Text();
}

std::string ConnectedPayloadText(const TFactorySettings& factory,
                                 const TCalibrationSettings& calibration,
                                 const std::optional<TClockSync>& sync) {
    TJsonObjectText o = factoryFields(factory);
    const TClockDate& d = calibration.CalibrationDate;
    TDateTime date = 0;
    // A date that cannot be encoded leaves the field out, so a reader must allow for its absence.
    if (TryEncodeDateTime(d.Year, d.Mon, d.Day, 0, 0, 0, 0, date))
        o.String("CalibrationDate", DateTimeTextPlain(date, false));
    // Times are counted in days, hence the 86400: a difference of 0.0005 days is 43.2 and is
    // written as 43. Both drifts are measured against the same PC time.
    if (sync) {
        // Seconds the instrument was ahead of the PC (negative: behind).
        const auto seconds = [](TDateTime a, TDateTime b) { return std::round((a - b) * 86400.0); };
        o.String("ClockBefore", IsoDateTimeTextPlain(sync->Before))
            .String("ClockAfter", IsoDateTimeTextPlain(sync->After))
            .String("PcClock", IsoDateTimeTextPlain(sync->Pc))
            .Number("DriftBefore_s", seconds(sync->Before, sync->Pc))
            .Number("DriftAfter_s", seconds(sync->After, sync->Pc));
    }
    return o.Text();
}

} // namespace pyralo

// Decodes arbitrary bytes as every instrument record, and turns the clock and
// date fields into date-time values, as the link and the decoder do with replies.
#include "ClockRange.h"
#include "QvTypes.h"

#include <cstdlib>
#include <span>

using namespace pyralo;

namespace {

template <typename Record> void decodeAndRoundTrip(std::span<const uint8_t> bytes) {
    if (bytes.size() < Record::Size)
        return;
    const Record record = Record::decode(bytes);
    // Reserved bytes are not kept, so the first encoding may differ from the input;
    // from then on decode and encode must agree: no field read wider or narrower.
    const std::vector<uint8_t> once = record.toBytes();
    const std::vector<uint8_t> twice = Record::decode(once).toBytes();
    if (once.size() != Record::Size || once != twice)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    decodeAndRoundTrip<TFactorySettings>(bytes);
    decodeAndRoundTrip<TCalibrationSettings>(bytes);
    decodeAndRoundTrip<TAnalogSensorDefinition>(bytes);
    decodeAndRoundTrip<TAnalogInputCorrections>(bytes);
    decodeAndRoundTrip<TLiveActual>(bytes);
    decodeAndRoundTrip<TLiveIntegral>(bytes);
    decodeAndRoundTrip<TSensor>(bytes);
    decodeAndRoundTrip<TCompareInfo>(bytes);
    decodeAndRoundTrip<TRegistrationHeader>(bytes);
    decodeAndRoundTrip<TFirmwareDefinition>(bytes);
    if (size >= TClockDateTime::Size) {
        const TDateTime when = ClockDateTime2DateTime(TClockDateTime::decode(bytes));
        (void)DateTime2ClockDateTime(when);
        (void)DateTimeToQDateTime(when);
        (void)ClockCanHold(when);
    }
    if (size >= TClockDate::Size)
        (void)ClockDate2Date(TClockDate::decode(bytes));
    if (size >= 8) {
        double value;
        std::memcpy(&value, data, sizeof value);
        (void)DateTimeToQDateTime(value);
        (void)DateTime2ClockDateTime(value);
        (void)ClockCanHold(value);
    }
    return 0;
}

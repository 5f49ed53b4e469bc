/*
 * Turns the instrument's binary records into structures and back, and converts the text and date
 * values they carry. Each record reads its fields one after another from a TByteReader and writes
 * them to a TByteWriter in the same order, with nested records handling their own part, so a field
 * changed in one direction must change in the other too. No field is located by an offset here:
 * its place follows from what was read or written before it. Padding is skipped on reading and
 * zeroed on writing. Dates pass through TDateTime, a count of days with the time as fraction.
 */
#include "QvTypes.h"

#include "crc.h"

#include <cmath>
#include <cstdlib>

namespace pyralo {

using detail::readArray;
using detail::writeArray;

// ---------------------------------------------------------------------------
// Record plumbing.

namespace detail {

// ERangeError reports a buffer that is too small, and the writing flag picks the wording: for a
// record X, "X needs a buffer of 8 bytes, got 5" when encoding, "X needs 8 bytes, got 5" when
// decoding.
void throwShortBuffer(const char* record, size_t needed, size_t got, bool writing) {
    throw ERangeError(std::string(record) + (writing ? " needs a buffer of " : " needs ") +
                      std::to_string(needed) + " bytes, got " + std::to_string(got));
}

// A logic_error rather than ERangeError, because the message concerns a record whose read or write
// disagrees with its own declared size, not the length of the data handed in.
void throwLayoutMismatch(const char* record) {
    throw std::logic_error(std::string(record) + " reads or writes a different size than declared");
}

} // namespace detail

// ---------------------------------------------------------------------------
// Text fields.

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 control of the
// same number, as Windows itself does.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// Bytes below 0x80 and from 0xA0 up have the same number in Unicode, so the table covers the 32 in
// between: 0x80 becomes U+20AC, while 0xE9 stays U+00E9.
char16_t Windows1252ToUnicode(uint8_t b) {
    return (b >= 0x80 && b < 0xA0) ? Cp1252High[b - 0x80] : char16_t(b);
}

// Inverse of Windows1252ToUnicode. Code points 0x80..0x9F are not passed straight through, since
// those byte values mostly mean other characters: U+0081 is found in the table and keeps its
// number, but U+0080 is not there and becomes '?'.
uint8_t UnicodeToWindows1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    // The index is the byte's distance from 0x80: U+0192 sits at index 3 and gives 0x83.
    for (size_t i = 0; i < Cp1252High.size(); ++i)
        if (Cp1252High[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    // A replaced character cannot be told from a real question mark in the result, so a caller
    // that must detect the loss has to compare before converting.
    return '?';
}

// The text ends at the first zero byte or, when there is none, at the end of the field, so a
// completely filled field needs no terminator. Bytes after the zero are ignored.
std::string TextFieldUtf8(std::span<const uint8_t> field) {
    std::string text;
    text.reserve(field.size());
    for (uint8_t b : field) {
        if (b == 0)
            break;
        const char16_t u = Windows1252ToUnicode(b);
        // Every Windows-1252 character lies in the basic plane: one to three bytes.
        if (u < 0x80) {
            text += static_cast<char>(u);
        } else if (u < 0x800) {
            // Two bytes, the upper bits first: U+00E9 gives 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (u >> 6));
            text += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Three bytes, taking 4, 6 and 6 bits: U+20AC gives 0xE2 0x82 0xAC.
            text += static_cast<char>(0xE0 | (u >> 12));
            text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return text;
}

// The last decimal digit goes behind the point: 123 gives "12.3" and 5 gives "0.5".
std::string VersionTextPlain(uint8_t tenths) {
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
}

// ---------------------------------------------------------------------------
// Clock.

void TClockDateTime::read(TByteReader& r) {
    // Eight bytes with the year last, unlike TClockDate, which starts with it. Values are taken as
    // they come; an impossible date is noticed when ClockDateTime2DateTime converts it.
    Sec = r.u8();
    Min = r.u8();
    Hour = r.u8();
    Dow = r.u8();
    Day = r.u8();
    Mon = r.u8();
    Year = r.u16();
}
void TClockDateTime::write(TByteWriter& w) const {
    w.u8(Sec);
    w.u8(Min);
    w.u8(Hour);
    w.u8(Dow);
    w.u8(Day);
    w.u8(Mon);
    w.u16(Year);
}

void TClockDate::read(TByteReader& r) {
    // Four bytes, the two-byte year first.
    Year = r.u16();
    Mon = r.u8();
    Day = r.u8();
}
void TClockDate::write(TByteWriter& w) const {
    w.u16(Year);
    w.u8(Mon);
    w.u8(Day);
}

void TClockTime::read(TByteReader& r) {
    Sec = r.u8();
    Min = r.u8();
    Hour = r.u8();
}
void TClockTime::write(TByteWriter& w) const {
    w.u8(Sec);
    w.u8(Min);
    w.u8(Hour);
}

// ---------------------------------------------------------------------------
// Identity and calibration.

void TFactorySettings::read(TByteReader& r) {
    // RecordVersion is stored without being checked, so judging whether the layout fits is left to
    // the caller. The skipped byte puts OEMType at offset 2.
    RecordVersion = r.u8();
    r.skip(1);
    OEMType = r.u16();
    FirmwareVersion = r.u8();
    HardwareVersion = r.u8();
    readArray(r, SerialNumber);
    readArray(r, DeviceName);
}
void TFactorySettings::write(TByteWriter& w) const {
    w.u8(RecordVersion);
    // The padding byte is not kept by read, so a record decoded and encoded again has zero here
    // whatever it held before.
    w.zeros(1);
    w.u16(OEMType);
    w.u8(FirmwareVersion);
    w.u8(HardwareVersion);
    writeArray(w, SerialNumber);
    writeArray(w, DeviceName);
}

void TSensorUnitInfo::read(TByteReader& r) {
    readArray(r, NormalUnit);
    readArray(r, IntegralUnit);
    IntTimebase = r.u16();
    // Signed, unlike Decimals next to it, so it must go through i8 in both directions to keep
    // negative values.
    UnitScalar = r.i8();
    Decimals = r.u8();
    NotNegative = r.u8();
    r.skip(1);
    FullScale = r.i32();
}
void TSensorUnitInfo::write(TByteWriter& w) const {
    writeArray(w, NormalUnit);
    writeArray(w, IntegralUnit);
    w.u16(IntTimebase);
    w.i8(UnitScalar);
    w.u8(Decimals);
    w.u8(NotNegative);
    w.zeros(1);
    w.i32(FullScale);
}

void TAnalogSensorDefinition::read(TByteReader& r) {
    readArray(r, Model);
    MinSens = r.u32();
    MaxSens = r.u32();
    UnitInfo.read(r);
}
void TAnalogSensorDefinition::write(TByteWriter& w) const {
    writeArray(w, Model);
    w.u32(MinSens);
    w.u32(MaxSens);
    UnitInfo.write(w);
}

void TAnalogSensorTableInfo::read(TByteReader& r) {
    UsedEntries = r.u8();
    TotalEntries = r.u8();
}
void TAnalogSensorTableInfo::write(TByteWriter& w) const {
    w.u8(UsedEntries);
    w.u8(TotalEntries);
}

void TAnalogInputCorrection::read(TByteReader& r) {
    Offset = r.i32();
    Span = r.i32();
}
void TAnalogInputCorrection::write(TByteWriter& w) const {
    w.i32(Offset);
    w.i32(Span);
}

void TAnalogInputCorrections::read(TByteReader& r) {
    // The number of items is fixed by the array; no count is stored in the record.
    for (auto& item : Items)
        item.read(r);
}
void TAnalogInputCorrections::write(TByteWriter& w) const {
    for (const auto& item : Items)
        item.write(w);
}

void TAnalogInputSample::read(TByteReader& r) {
    Counts = r.i32();
    NanoVolts = r.i32();
}
void TAnalogInputSample::write(TByteWriter& w) const {
    w.i32(Counts);
    w.i32(NanoVolts);
}

void TCalibrationSettings::read(TByteReader& r) {
    RecordVersion = r.u8();
    r.skip(1);
    CalibrationDate.read(r);
    Calibrations.read(r);
}
void TCalibrationSettings::write(TByteWriter& w) const {
    w.u8(RecordVersion);
    w.zeros(1);
    CalibrationDate.write(w);
    Calibrations.write(w);
}

// ---------------------------------------------------------------------------
// Live sensor state.

void TAnalogSensor::read(TByteReader& r) {
    Sensitivity = r.u32();
}
void TAnalogSensor::write(TByteWriter& w) const {
    w.u32(Sensitivity);
}

void TDigitalSensor::read(TByteReader& r) {
    // The brand is one byte here and the serial number precedes the type. TDigitalSensorInfo holds
    // the same three values with a two-byte brand and the type before the serial number, so the
    // two layouts are not interchangeable.
    SensorBrand = r.u8();
    SerialNumber = r.u32();
    SensorType = r.u16();
    CalDate.read(r);
}
void TDigitalSensor::write(TByteWriter& w) const {
    w.u8(SensorBrand);
    w.u32(SerialNumber);
    w.u16(SensorType);
    CalDate.write(w);
}

void TLiveActual::read(TByteReader& r) {
    // The fields add up to 23 bytes with no padding: three of four bytes, one of eight, one of two
    // and one of one. Summed starts at offset 12, which is not a multiple of its own size.
    NowValue = r.i32();
    MinValue = r.i32();
    MaxValue = r.i32();
    Summed = r.i64();
    Count = r.i16();
    ValidValue = r.u8();
}
void TLiveActual::write(TByteWriter& w) const {
    w.i32(NowValue);
    w.i32(MinValue);
    w.i32(MaxValue);
    w.i64(Summed);
    w.i16(Count);
    w.u8(ValidValue);
}

void TLiveIntegral::read(TByteReader& r) {
    // Eight four-byte values and one flag byte, 33 bytes in all.
    Total = r.i32();
    TotalCount = r.i32();
    CurrentHour = r.i32();
    CurrentDay = r.i32();
    CurrentWeek = r.i32();
    PrevHour = r.i32();
    PrevDay = r.i32();
    PrevWeek = r.i32();
    ValidValue = r.u8();
}
void TLiveIntegral::write(TByteWriter& w) const {
    w.i32(Total);
    w.i32(TotalCount);
    w.i32(CurrentHour);
    w.i32(CurrentDay);
    w.i32(CurrentWeek);
    w.i32(PrevHour);
    w.i32(PrevDay);
    w.i32(PrevWeek);
    w.u8(ValidValue);
}

void TSensor::read(TByteReader& r) {
    SensorStatus = r.u8();
    SensorError = r.u8();
    ErrorCount = r.u8();
    UnitInfovalid = r.u8();
    readArray(r, SensorModel);
    SensorUnitInfo.read(r);
    Analog.read(r);
    Digital.read(r);
    Actual.read(r);
    Integral.read(r);
    // The Alignment bytes are passed over, not stored, yet they must be consumed: they belong to
    // the record, and whatever is read after it would otherwise start too early.
    r.skip(Alignment.size());
}
void TSensor::write(TByteWriter& w) const {
    w.u8(SensorStatus);
    w.u8(SensorError);
    w.u8(ErrorCount);
    w.u8(UnitInfovalid);
    writeArray(w, SensorModel);
    SensorUnitInfo.write(w);
    Analog.write(w);
    Digital.write(w);
    Actual.write(w);
    Integral.write(w);
    w.zeros(Alignment.size());
}

// ---------------------------------------------------------------------------
// Sensor descriptions.

void TDigitalSensorInfo::read(TByteReader& r) {
    readArray(r, SensorModel);
    SensorBrand = r.u16();
    SensorType = r.u16();
    SensorSerial = r.u32();
    SensorCalDate.read(r);
}
void TDigitalSensorInfo::write(TByteWriter& w) const {
    writeArray(w, SensorModel);
    w.u16(SensorBrand);
    w.u16(SensorType);
    w.u32(SensorSerial);
    SensorCalDate.write(w);
}

void TAnalogSensorInfo::read(TByteReader& r) {
    readArray(r, SensorModel);
    Sensitivity = r.u32();
    SensorCalDate.read(r);
    // The dummy array serves for its length here; its contents are not filled from the input.
    r.skip(dummy.size());
}
void TAnalogSensorInfo::write(TByteWriter& w) const {
    writeArray(w, SensorModel);
    w.u32(Sensitivity);
    SensorCalDate.write(w);
    w.zeros(dummy.size());
}

void TPulseSensorInfo::read(TByteReader& r) {
    readArray(r, PulseDescription);
    PulseInppkWh = r.u16();
    SquareMeters = r.u16();
    r.skip(dummy.size());
}
void TPulseSensorInfo::write(TByteWriter& w) const {
    writeArray(w, PulseDescription);
    w.u16(PulseInppkWh);
    w.u16(SquareMeters);
    w.zeros(dummy.size());
}

// Raw bytes are carried as they are: which layout they hold is not known here.
void TAnySensorInfo::read(TByteReader& r) {
    readArray(r, Data);
}
void TAnySensorInfo::write(TByteWriter& w) const {
    writeArray(w, Data);
}

// The three overloads encode a typed description into the raw Data bytes. The result carries no
// mark of which overload made it, so the kind of sensor has to be known from elsewhere to read it
// back.
TAnySensorInfo TAnySensorInfo::from(const TDigitalSensorInfo& info) {
    TAnySensorInfo any;
    info.encode(any.Data);
    return any;
}
TAnySensorInfo TAnySensorInfo::from(const TAnalogSensorInfo& info) {
    TAnySensorInfo any;
    info.encode(any.Data);
    return any;
}
TAnySensorInfo TAnySensorInfo::from(const TPulseSensorInfo& info) {
    TAnySensorInfo any;
    info.encode(any.Data);
    return any;
}

void TSensorInfo::read(TByteReader& r) {
    // The slots are told apart by position alone, so their order must stay as it is.
    Smart0.read(r);
    Smart1.read(r);
    Smart2.read(r);
    Smart3.read(r);
    Smart4.read(r);
    Temperature.read(r);
    Analog.read(r);
    Pulse.read(r);
}
void TSensorInfo::write(TByteWriter& w) const {
    Smart0.write(w);
    Smart1.write(w);
    Smart2.write(w);
    Smart3.write(w);
    Smart4.write(w);
    Temperature.write(w);
    Analog.write(w);
    Pulse.write(w);
}

void TUnitInfo::read(TByteReader& r) {
    for (auto& item : Items)
        item.read(r);
}
void TUnitInfo::write(TByteWriter& w) const {
    for (const auto& item : Items)
        item.write(w);
}

void TCompareInfo::read(TByteReader& r) {
    Starting = r.u8();
    r.skip(1);
    BeginCompare.read(r);
    EndCompare.read(r);
    RefTotal = r.u32();
    DutTotal = r.u32();
    RefType = r.u16();
    DutType = r.u16();
    RefSensor.read(r);
    DutSensor.read(r);
    // The checksum is taken over as received, without comparing it. A caller that wants to verify
    // the record compares this field with computeCRC().
    CRC = r.u16();
}
void TCompareInfo::write(TByteWriter& w) const {
    w.u8(Starting);
    w.zeros(1);
    BeginCompare.write(w);
    EndCompare.write(w);
    w.u32(RefTotal);
    w.u32(DutTotal);
    w.u16(RefType);
    w.u16(DutType);
    RefSensor.write(w);
    DutSensor.write(w);
    w.u16(CRC);
}

// Encodes the record afresh and runs the Modbus CRC-16 over the first CRCOffset bytes. It returns
// the value without storing it, so a caller changing a field must assign CRC itself before
// writing. Padding counts as zero, because that is how write produces it.
uint16_t TCompareInfo::computeCRC() const {
    std::array<uint8_t, Size> bytes{};
    encode(bytes);
    return crc16Modbus(bytes.data(), CRCOffset);
}

// ---------------------------------------------------------------------------
// Registrations.

void TRegistrationHeader::read(TByteReader& r) {
    // The nested records follow each other without lengths or markers, so a change in the size of
    // one moves everything behind it.
    Start.read(r);
    Interval = r.u16();
    SensorMask = r.u16();
    SensorInfo.read(r);
    UnitInfo.read(r);
    CompareInfo.read(r);
}
void TRegistrationHeader::write(TByteWriter& w) const {
    Start.write(w);
    w.u16(Interval);
    w.u16(SensorMask);
    SensorInfo.write(w);
    UnitInfo.write(w);
    CompareInfo.write(w);
}

void TRegistrationSample::read(TByteReader& r) {
    MinValue = r.i32();
    MaxValue = r.i32();
    AvgValue = r.i32();
}
void TRegistrationSample::write(TByteWriter& w) const {
    w.i32(MinValue);
    w.i32(MaxValue);
    w.i32(AvgValue);
}

void TRegistrationPulseSample::read(TByteReader& r) {
    // One unsigned eight-byte value takes the place of the minimum, maximum and average of
    // TRegistrationSample; the dummy bytes fill up the rest of the record.
    Integral = r.u64();
    r.skip(dummy.size());
}
void TRegistrationPulseSample::write(TByteWriter& w) const {
    w.u64(Integral);
    w.zeros(dummy.size());
}

void TSampleData::read(TByteReader& r) {
    readArray(r, Data);
}
void TSampleData::write(TByteWriter& w) const {
    writeArray(w, Data);
}

// As with TAnySensorInfo, the bytes do not tell which kind of sample they hold.
TSampleData TSampleData::from(const TRegistrationSample& sample) {
    TSampleData data;
    sample.encode(data.Data);
    return data;
}
TSampleData TSampleData::from(const TRegistrationPulseSample& sample) {
    TSampleData data;
    sample.encode(data.Data);
    return data;
}

// ---------------------------------------------------------------------------
// Firmware upload.

void TFirmwareDefinition::read(TByteReader& r) {
    // Twelve bytes without padding, so StartAddress begins at offset 6.
    TotalLength = r.u32();
    ChunkLength = r.u16();
    StartAddress = r.u32();
    CRC = r.u16();
}
void TFirmwareDefinition::write(TByteWriter& w) const {
    w.u32(TotalLength);
    w.u16(ChunkLength);
    w.u32(StartAddress);
    w.u16(CRC);
}

// ---------------------------------------------------------------------------
// Date and time.

namespace {

constexpr int64_t MSecsPerDay = 86400000;

// Day 0 of TDateTime is 30 December 1899, expressed in the day numbers of DaysFromCivil, which
// count from 1 January 1970. Subtracting it gives a TDateTime day: 1 January 1970 becomes 0 +
// 25569 = 25569.
constexpr int64_t DateDelta = DaysFromCivil(1899, 12, 30);
static_assert(DateDelta == -25569);
static_assert(CivilFromDays(DateDelta).Year == 1899 && CivilFromDays(DateDelta).Day == 30);

// Gregorian rule: 1900 is no leap year, 2000 is one.
constexpr bool isLeapYear(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The month must already be known to be 1..12, since it indexes the table.
constexpr int daysInMonth(int y, int m) {
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : Days[m - 1];
}

// Years 1..9999, with a day of slack so rounding to milliseconds stays in int64.
constexpr double MinDecodable = -693594.0;
constexpr double MaxDecodable = 2958467.0;

} // namespace

// Returns false for an impossible date or time and leaves Result untouched then. A leap second
// (60) is refused as well.
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       int MilliSecond, TDateTime& Result) {
    // The month is tested before the day because daysInMonth must not be called with a month
    // outside 1..12.
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
        Day > daysInMonth(Year, Month))
        return false;
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
        MilliSecond < 0 || MilliSecond > 999)
        return false;
    // Whole days from day 0, negative for earlier dates. The time of day is then a fraction of
    // 86400000 ms: 11:28:30 is 41310000 ms, or 0.478125.
    const auto days = static_cast<double>(DaysFromCivil(Year, Month, Day) - DateDelta);
    const double time =
        static_cast<double>(((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond) /
        static_cast<double>(MSecsPerDay);
    // Before day 0 the fraction still counts forward from midnight.
    Result = days >= 0 ? days + time : days - time;
    return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                         int MilliSecond) {
    TDateTime result = 0;
    if (!TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, MilliSecond, result))
        throw std::invalid_argument("Invalid date or time");
    return result;
}

// Reverses TryEncodeDateTime to the nearest millisecond. On false, Parts is unchanged.
bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& Parts) {
    // NaN needs the isfinite test, as both comparisons are false for it. The limits keep the
    // multiplication below within int64; the exact year check follows after the conversion.
    if (!std::isfinite(Value) || Value < MinDecodable || Value > MaxDecodable)
        return false;
    // Rounding the whole value first keeps 11:28:30 stored as 11:28:29.99999...
    // from losing its second.
    const int64_t totalMs = std::llround(Value * static_cast<double>(MSecsPerDay));
    const int64_t days = totalMs / MSecsPerDay; // towards zero, as the value's date part
    // The time counts forward from midnight even for negative values. For -1.25 the total is
    // -108000000 ms: the day is -1 and the remainder 21600000 ms, so it reads as 29 December 1899,
    // 06:00. As a consequence -0.25 and 0.25 decode alike.
    const int64_t msOfDay = std::llabs(totalMs) % MSecsPerDay;
    const TCivilDate date = CivilFromDays(days + DateDelta);
    // Catches values inside the slack of the limits, and those that rounding carried past the last
    // day of 9999.
    if (date.Year < 1 || date.Year > 9999)
        return false;
    Parts.Year = static_cast<int>(date.Year);
    Parts.Month = date.Month;
    Parts.Day = date.Day;
    // For 41310000 ms: 11 hours, 688 minutes % 60 = 28, and 41310 seconds % 60 = 30.
    Parts.Hour = static_cast<int>(msOfDay / 3600000);
    Parts.Minute = static_cast<int>(msOfDay / 60000 % 60);
    Parts.Second = static_cast<int>(msOfDay / 1000 % 60);
    Parts.MilliSecond = static_cast<int>(msOfDay % 1000);
    // Day 0 was a Saturday.
    Parts.DayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7);
    return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(Value, parts))
        throw std::invalid_argument("Date-time value out of range");
    return parts;
}

// An invalid clock reading, such as a record of zeros with its month 0, gives 0 instead of an
// error. Since 0 is also midnight of 30 December 1899, converting it back yields that date, not
// the zeros. Dow is ignored.
TDateTime ClockDateTime2DateTime(const TClockDateTime& Value) {
    TDateTime result = 0;
    if (!TryEncodeDateTime(Value.Year, Value.Mon, Value.Day, Value.Hour, Value.Min, Value.Sec, 0,
                           result))
        return 0;
    return result;
}

TDateTime ClockDate2Date(const TClockDate& Value) {
    TDateTime result = 0;
    if (!TryEncodeDateTime(Value.Year, Value.Mon, Value.Day, 0, 0, 0, 0, result))
        return 0;
    return result;
}

// A value that cannot be decoded gives a default record. Milliseconds are dropped, not rounded
// into the seconds: 10.999 s becomes 10.
TClockDateTime DateTime2ClockDateTime(TDateTime Value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p))
        return {};
    TClockDateTime c;
    c.Sec = static_cast<uint8_t>(p.Second);
    c.Min = static_cast<uint8_t>(p.Minute);
    c.Hour = static_cast<uint8_t>(p.Hour);
    // 0 is Sunday and 6 is Saturday: day 0 gives (0 + 7 + 6) % 7 = 6 and day 1 gives 0.
    c.Dow = static_cast<uint8_t>(p.DayOfWeek);
    c.Day = static_cast<uint8_t>(p.Day);
    c.Mon = static_cast<uint8_t>(p.Month);
    c.Year = static_cast<uint16_t>(p.Year);
    return c;
}

// The time of day is discarded, so 23:59 still gives the same date; a value within half a
// millisecond of midnight has already been rounded to the next day.
TClockDate DateTime2ClockDate(TDateTime Value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p))
        return {};
    TClockDate c;
    c.Year = static_cast<uint16_t>(p.Year);
    c.Mon = static_cast<uint8_t>(p.Month);
    c.Day = static_cast<uint8_t>(p.Day);
    return c;
}

} // namespace pyralo

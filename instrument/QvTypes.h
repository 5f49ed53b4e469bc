// Records exchanged with the instrument, with their enumerations and constants.
// Every record is a plain struct decoded and encoded field by field, packed and
// little-endian, so the in-memory layout never has to match the wire. Each record
// checks at compile time that its field widths add up to its wire size.
#pragma once

#include "ByteCursor.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace pyralo {

// ---------------------------------------------------------------------------
// Enumerations. Record fields keep the raw integer of their wire width, so an
// unknown value from newer firmware survives a read and write unchanged.

enum TOEMType : uint16_t { oem_unknown = 0, oem_tolvik = 1 };

enum TScalar : int8_t {
    scalarp = -4,
    scalarn = -3,
    scalaru = -2,
    scalarmi = -1,
    scalar0 = 0,
    scalark = 1,
    scalarM = 2,
    scalarG = 3,
    scalarT = 4
};

// Amplifier gain is 2 to the power of the value.
enum TPGA : uint8_t { pga1x = 0, pga2x, pga4x, pga8x, pga16x, pga32x, pga64x };
constexpr size_t PGACount = 7;

enum TSensorBrand : uint16_t {
    sbUnknown = 0,
    sbTolvik = 1,
    sbHukseflux = 2,
    sbMencketEgtmeyer = 3
};

enum TSensorStatus : uint8_t { ssUnInitialised = 0, ssOK = 1, ssError = 127 };

// 10..16 are failures on the instrument's Modbus sensor bus.
enum TSensorError : uint8_t {
    se_none = 0,
    se_operationmode = 1,
    se_wrongsensor = 2,
    se_mb_timeout = 10,
    se_mb_nok = 11,
    se_mb_rxerr = 12,
    se_mb_wrongaddress = 13,
    se_mb_crc = 14,
    se_mb_packet = 15,
    se_mb_errorcode = 16
};

enum TSensorType : uint8_t {
    stSmart0 = 0,
    stSmart1,
    stSmart2,
    stSmart3,
    stSmart4,
    stTemperature,
    stAnalog,
    stPulse
};
constexpr size_t SensorTypeCount = 8;

// Bit n (0..7) is TSensorType n; smSmartAll is a bit of its own.
enum TSensorMaskBits : uint16_t {
    smNone = 0,
    smSmart0 = 1,
    smSmart1 = 2,
    smSmart2 = 4,
    smSmart3 = 8,
    smSmart4 = 16,
    smTemperature = 32,
    smAnalog = 64,
    smPulse = 128,
    smSmartAll = 256
};

// Tag byte of a registration memory item.
enum TRecordIdentifier : uint8_t { riHeader = 1, riSample = 2, riEmpty = 255 };

// ---------------------------------------------------------------------------
// Constants.

constexpr uint16_t FIRMWARECHUNCKSIZE = 250;

// Indexed by TScalar - scalarp; use ScalarPrefix() rather than indexing directly.
constexpr std::array<char, 9> ScalarPrefixes = {'p', 'n', 'u', 'm', ' ', 'k', 'M', 'G', 'T'};

constexpr char ScalarPrefix(TScalar s) {
    return ScalarPrefixes[static_cast<size_t>(s - scalarp)];
}
// A unit's UnitScalar field holds this power of ten.
constexpr int ScalarPowerOfTen(TScalar s) {
    return 3 * s;
}

// Indexed by TPGA. Volts tables are in microvolts.
constexpr std::array<double, PGACount> NominalZeroScaleVolts = {0, 0, 0, 0, 0, 0, 0};
constexpr std::array<double, PGACount> NominalFullScaleVolts = {1200000, 600000, 300000, 150000,
                                                                75000,   37500,  18750};
constexpr std::array<double, PGACount> NominalFullScaleCounts = {8388608, 8388608, 8388608, 8388608,
                                                                 8388608, 8388608, 8388608};

// ---------------------------------------------------------------------------
// Text fields: zero-padded single-byte text in the PC's ANSI code page
// (Windows-1252).

template <size_t N> using TTextField = std::array<uint8_t, N>;

// One character as a Windows-1252 byte; '?' where the code page has none.
uint8_t UnicodeToWindows1252(char32_t c);
// The character of a Windows-1252 byte (the five unassigned bytes give the C1
// control of the same number, as Windows itself does).
char16_t Windows1252ToUnicode(uint8_t b);

// Text up to the first zero byte, or the whole field if there is none.
QString textField(std::span<const uint8_t> field);
// The same text in UTF-8 (QvTypes.cpp, no Qt; textField is in QvTypesQt.cpp).
std::string TextFieldUtf8(std::span<const uint8_t> field);
// Stores text truncated to the field and zero-padded; characters outside
// Windows-1252 become '?'.
void setTextField(std::span<uint8_t> field, const QString& text);

// ---------------------------------------------------------------------------
// Record plumbing.

namespace detail {

template <class T> struct IsStdArray : std::false_type {};
template <class E, size_t N> struct IsStdArray<std::array<E, N>> : std::true_type {};

// Bytes a field of type F takes on the wire.
template <class F> constexpr size_t wireWidth() {
    if constexpr (std::is_integral_v<F> || std::is_enum_v<F>)
        return sizeof(F);
    else if constexpr (IsStdArray<F>::value)
        return std::tuple_size_v<F> * wireWidth<typename F::value_type>();
    else
        return F::Size;
}

template <class C, class... F> constexpr size_t fieldWidths(F C::*...) {
    return (wireWidth<F>() + ... + 0);
}

[[noreturn]] void throwShortBuffer(const char* record, size_t needed, size_t got, bool writing);
[[noreturn]] void throwLayoutMismatch(const char* record);

template <class T> T decodeRecord(std::span<const uint8_t> data, const char* name) {
    if (data.size() < T::Size)
        throwShortBuffer(name, T::Size, data.size(), false);
    TByteReader r(data);
    T v{};
    v.read(r);
    if (r.position() != T::Size)
        throwLayoutMismatch(name);
    return v;
}

template <class T> void encodeRecord(const T& v, std::span<uint8_t> out, const char* name) {
    if (out.size() < T::Size)
        throwShortBuffer(name, T::Size, out.size(), true);
    TByteWriter w(out.first(T::Size));
    v.write(w);
    if (w.position() != T::Size)
        throwLayoutMismatch(name);
}

template <size_t N> void readArray(TByteReader& r, std::array<uint8_t, N>& a) {
    r.bytes(a.data(), N);
}
template <size_t N> void writeArray(TByteWriter& w, const std::array<uint8_t, N>& a) {
    w.bytes(a.data(), N);
}

} // namespace detail

// decode() reads the first Size bytes (a shorter buffer is an ERangeError);
// encode() writes exactly Size bytes into out (a shorter one is an ERangeError,
// before anything is written). read()/write() compose records inside records.
#define PYRALO_RECORD(T, N)                                                                        \
    static constexpr size_t Size = N;                                                              \
    static T decode(std::span<const uint8_t> data) {                                               \
        return detail::decodeRecord<T>(data, #T);                                                  \
    }                                                                                              \
    void encode(std::span<uint8_t> out) const {                                                    \
        detail::encodeRecord(*this, out, #T);                                                      \
    }                                                                                              \
    std::vector<uint8_t> toBytes() const {                                                         \
        std::vector<uint8_t> bytes(Size);                                                          \
        encode(bytes);                                                                             \
        return bytes;                                                                              \
    }                                                                                              \
    void read(TByteReader& r);                                                                     \
    void write(TByteWriter& w) const;                                                              \
    bool operator==(const T&) const = default;

// Fields named Dummy01, dummy, Reserved and Alignment are written as zero and
// skipped on reading.

// ---------------------------------------------------------------------------
// Clock.

struct TClockDateTime {
    uint8_t Sec = 0;
    uint8_t Min = 0;
    uint8_t Hour = 0;
    uint8_t Dow = 0; // 0 = Sunday
    uint8_t Day = 0;
    uint8_t Mon = 0;
    uint16_t Year = 0;
    PYRALO_RECORD(TClockDateTime, 8)
};
static_assert(detail::fieldWidths(&TClockDateTime::Sec, &TClockDateTime::Min, &TClockDateTime::Hour,
                                  &TClockDateTime::Dow, &TClockDateTime::Day, &TClockDateTime::Mon,
                                  &TClockDateTime::Year) == TClockDateTime::Size);

// Year first, unlike TClockDateTime.
struct TClockDate {
    uint16_t Year = 0;
    uint8_t Mon = 0;
    uint8_t Day = 0;
    PYRALO_RECORD(TClockDate, 4)
};
static_assert(detail::fieldWidths(&TClockDate::Year, &TClockDate::Mon, &TClockDate::Day) ==
              TClockDate::Size);

struct TClockTime {
    uint8_t Sec = 0;
    uint8_t Min = 0;
    uint8_t Hour = 0;
    PYRALO_RECORD(TClockTime, 3)
};
static_assert(detail::fieldWidths(&TClockTime::Sec, &TClockTime::Min, &TClockTime::Hour) ==
              TClockTime::Size);

// ---------------------------------------------------------------------------
// Identity and calibration.

struct TFactorySettings {
    uint8_t RecordVersion = 0; // sent back as read
    uint8_t Dummy01 = 0;
    uint16_t OEMType = 0;        // TOEMType
    uint8_t FirmwareVersion = 0; // x10
    uint8_t HardwareVersion = 0; // x10
    TTextField<11> SerialNumber{};
    TTextField<17> DeviceName{};
    PYRALO_RECORD(TFactorySettings, 34)
};
// A version kept in tenths, as the program shows it: 12 is "1.2".
std::string VersionTextPlain(uint8_t tenths);

static_assert(detail::fieldWidths(&TFactorySettings::RecordVersion, &TFactorySettings::Dummy01,
                                  &TFactorySettings::OEMType, &TFactorySettings::FirmwareVersion,
                                  &TFactorySettings::HardwareVersion,
                                  &TFactorySettings::SerialNumber,
                                  &TFactorySettings::DeviceName) == TFactorySettings::Size);

struct TSensorUnitInfo {
    TTextField<10> NormalUnit{};
    TTextField<10> IntegralUnit{};
    uint16_t IntTimebase = 0; // seconds
    int8_t UnitScalar = 0;    // power of ten: 3 x TScalar
    uint8_t Decimals = 0;
    uint8_t NotNegative = 0; // flag
    uint8_t Reserved = 0;
    int32_t FullScale = 0; // hundredths
    PYRALO_RECORD(TSensorUnitInfo, 30)
};
static_assert(detail::fieldWidths(&TSensorUnitInfo::NormalUnit, &TSensorUnitInfo::IntegralUnit,
                                  &TSensorUnitInfo::IntTimebase, &TSensorUnitInfo::UnitScalar,
                                  &TSensorUnitInfo::Decimals, &TSensorUnitInfo::NotNegative,
                                  &TSensorUnitInfo::Reserved,
                                  &TSensorUnitInfo::FullScale) == TSensorUnitInfo::Size);

struct TAnalogSensorDefinition {
    TTextField<14> Model{};
    uint32_t MinSens = 0; // thousandths of a microvolt per unit
    uint32_t MaxSens = 0;
    TSensorUnitInfo UnitInfo{};
    PYRALO_RECORD(TAnalogSensorDefinition, 52)
};
static_assert(detail::fieldWidths(&TAnalogSensorDefinition::Model,
                                  &TAnalogSensorDefinition::MinSens,
                                  &TAnalogSensorDefinition::MaxSens,
                                  &TAnalogSensorDefinition::UnitInfo) ==
              TAnalogSensorDefinition::Size);

using TAnalogSensorDefinitions = std::vector<TAnalogSensorDefinition>;

struct TAnalogSensorTableInfo {
    uint8_t UsedEntries = 0;
    uint8_t TotalEntries = 0;
    PYRALO_RECORD(TAnalogSensorTableInfo, 2)
};
static_assert(detail::fieldWidths(&TAnalogSensorTableInfo::UsedEntries,
                                  &TAnalogSensorTableInfo::TotalEntries) ==
              TAnalogSensorTableInfo::Size);

struct TAnalogInputCorrection {
    int32_t Offset = 0; // converter counts
    int32_t Span = 0;
    PYRALO_RECORD(TAnalogInputCorrection, 8)
};
static_assert(detail::fieldWidths(&TAnalogInputCorrection::Offset, &TAnalogInputCorrection::Span) ==
              TAnalogInputCorrection::Size);

// One correction per gain, indexed by TPGA.
struct TAnalogInputCorrections {
    std::array<TAnalogInputCorrection, PGACount> Items{};
    TAnalogInputCorrection& operator[](size_t pga) { return Items[pga]; }
    const TAnalogInputCorrection& operator[](size_t pga) const { return Items[pga]; }
    auto begin() { return Items.begin(); }
    auto end() { return Items.end(); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }
    PYRALO_RECORD(TAnalogInputCorrections, 56)
};
static_assert(detail::fieldWidths(&TAnalogInputCorrections::Items) ==
              TAnalogInputCorrections::Size);

struct TAnalogInputSample {
    int32_t Counts = 0;
    int32_t NanoVolts = 0;
    PYRALO_RECORD(TAnalogInputSample, 8)
};
static_assert(detail::fieldWidths(&TAnalogInputSample::Counts, &TAnalogInputSample::NanoVolts) ==
              TAnalogInputSample::Size);

struct TCalibrationSettings {
    uint8_t RecordVersion = 0; // sent back as read
    uint8_t Dummy01 = 0;
    TClockDate CalibrationDate{};
    TAnalogInputCorrections Calibrations{};
    PYRALO_RECORD(TCalibrationSettings, 62)
};
static_assert(detail::fieldWidths(&TCalibrationSettings::RecordVersion,
                                  &TCalibrationSettings::Dummy01,
                                  &TCalibrationSettings::CalibrationDate,
                                  &TCalibrationSettings::Calibrations) ==
              TCalibrationSettings::Size);

// ---------------------------------------------------------------------------
// Live sensor state.

struct TAnalogSensor {
    uint32_t Sensitivity = 0; // thousandths of a microvolt per unit
    PYRALO_RECORD(TAnalogSensor, 4)
};
static_assert(detail::fieldWidths(&TAnalogSensor::Sensitivity) == TAnalogSensor::Size);

struct TDigitalSensor {
    uint8_t SensorBrand = 0; // TSensorBrand
    uint32_t SerialNumber = 0;
    uint16_t SensorType = 0;
    TClockDate CalDate{};
    PYRALO_RECORD(TDigitalSensor, 11)
};
static_assert(detail::fieldWidths(&TDigitalSensor::SensorBrand, &TDigitalSensor::SerialNumber,
                                  &TDigitalSensor::SensorType,
                                  &TDigitalSensor::CalDate) == TDigitalSensor::Size);

struct TLiveActual {
    int32_t NowValue = 0;
    int32_t MinValue = 0;
    int32_t MaxValue = 0;
    int64_t Summed = 0;
    int16_t Count = 0;
    uint8_t ValidValue = 0; // flag
    PYRALO_RECORD(TLiveActual, 23)
};
static_assert(detail::fieldWidths(&TLiveActual::NowValue, &TLiveActual::MinValue,
                                  &TLiveActual::MaxValue, &TLiveActual::Summed, &TLiveActual::Count,
                                  &TLiveActual::ValidValue) == TLiveActual::Size);

struct TLiveIntegral {
    int32_t Total = 0;
    int32_t TotalCount = 0;
    int32_t CurrentHour = 0;
    int32_t CurrentDay = 0;
    int32_t CurrentWeek = 0;
    int32_t PrevHour = 0;
    int32_t PrevDay = 0;
    int32_t PrevWeek = 0;
    uint8_t ValidValue = 0; // flag
    PYRALO_RECORD(TLiveIntegral, 33)
};
static_assert(detail::fieldWidths(&TLiveIntegral::Total, &TLiveIntegral::TotalCount,
                                  &TLiveIntegral::CurrentHour, &TLiveIntegral::CurrentDay,
                                  &TLiveIntegral::CurrentWeek, &TLiveIntegral::PrevHour,
                                  &TLiveIntegral::PrevDay, &TLiveIntegral::PrevWeek,
                                  &TLiveIntegral::ValidValue) == TLiveIntegral::Size);

struct TSensor {
    uint8_t SensorStatus = 0; // TSensorStatus
    uint8_t SensorError = 0;  // TSensorError
    uint8_t ErrorCount = 0;
    uint8_t UnitInfovalid = 0; // flag: SensorUnitInfo is valid
    TTextField<14> SensorModel{};
    TSensorUnitInfo SensorUnitInfo{};
    TAnalogSensor Analog{};
    TDigitalSensor Digital{};
    TLiveActual Actual{};
    TLiveIntegral Integral{};
    std::array<uint8_t, 3> Alignment{};
    PYRALO_RECORD(TSensor, 122)
};
static_assert(detail::fieldWidths(&TSensor::SensorStatus, &TSensor::SensorError,
                                  &TSensor::ErrorCount, &TSensor::UnitInfovalid,
                                  &TSensor::SensorModel, &TSensor::SensorUnitInfo, &TSensor::Analog,
                                  &TSensor::Digital, &TSensor::Actual, &TSensor::Integral,
                                  &TSensor::Alignment) == TSensor::Size);

// ---------------------------------------------------------------------------
// Sensor descriptions inside a registration and a comparison.

struct TDigitalSensorInfo {
    TTextField<24> SensorModel{};
    uint16_t SensorBrand = 0; // TSensorBrand
    uint16_t SensorType = 0;
    uint32_t SensorSerial = 0;
    TClockDate SensorCalDate{};
    PYRALO_RECORD(TDigitalSensorInfo, 36)
};
static_assert(detail::fieldWidths(&TDigitalSensorInfo::SensorModel,
                                  &TDigitalSensorInfo::SensorBrand, &TDigitalSensorInfo::SensorType,
                                  &TDigitalSensorInfo::SensorSerial,
                                  &TDigitalSensorInfo::SensorCalDate) == TDigitalSensorInfo::Size);

struct TAnalogSensorInfo {
    TTextField<24> SensorModel{};
    uint32_t Sensitivity = 0; // thousandths of a microvolt per unit
    TClockDate SensorCalDate{};
    std::array<uint8_t, 4> dummy{};
    PYRALO_RECORD(TAnalogSensorInfo, 36)
};
static_assert(detail::fieldWidths(&TAnalogSensorInfo::SensorModel, &TAnalogSensorInfo::Sensitivity,
                                  &TAnalogSensorInfo::SensorCalDate,
                                  &TAnalogSensorInfo::dummy) == TAnalogSensorInfo::Size);

struct TPulseSensorInfo {
    TTextField<24> PulseDescription{};
    uint16_t PulseInppkWh = 0; // pulses per kWh
    uint16_t SquareMeters = 0;
    std::array<uint8_t, 8> dummy{};
    PYRALO_RECORD(TPulseSensorInfo, 36)
};
static_assert(detail::fieldWidths(&TPulseSensorInfo::PulseDescription,
                                  &TPulseSensorInfo::PulseInppkWh, &TPulseSensorInfo::SquareMeters,
                                  &TPulseSensorInfo::dummy) == TPulseSensorInfo::Size);

// One of the three descriptions above, raw; the context says which.
struct TAnySensorInfo {
    std::array<uint8_t, 36> Data{};
    TDigitalSensorInfo asDigital() const { return TDigitalSensorInfo::decode(Data); }
    TAnalogSensorInfo asAnalog() const { return TAnalogSensorInfo::decode(Data); }
    TPulseSensorInfo asPulse() const { return TPulseSensorInfo::decode(Data); }
    static TAnySensorInfo from(const TDigitalSensorInfo& info);
    static TAnySensorInfo from(const TAnalogSensorInfo& info);
    static TAnySensorInfo from(const TPulseSensorInfo& info);
    PYRALO_RECORD(TAnySensorInfo, 36)
};
static_assert(detail::fieldWidths(&TAnySensorInfo::Data) == TAnySensorInfo::Size);

struct TSensorInfo {
    TDigitalSensorInfo Smart0{};
    TDigitalSensorInfo Smart1{};
    TDigitalSensorInfo Smart2{};
    TDigitalSensorInfo Smart3{};
    TDigitalSensorInfo Smart4{};
    TDigitalSensorInfo Temperature{};
    TAnalogSensorInfo Analog{};
    TPulseSensorInfo Pulse{};
    PYRALO_RECORD(TSensorInfo, 288)
};
static_assert(detail::fieldWidths(&TSensorInfo::Smart0, &TSensorInfo::Smart1, &TSensorInfo::Smart2,
                                  &TSensorInfo::Smart3, &TSensorInfo::Smart4,
                                  &TSensorInfo::Temperature, &TSensorInfo::Analog,
                                  &TSensorInfo::Pulse) == TSensorInfo::Size);

// One unit description per channel, indexed by TSensorType.
struct TUnitInfo {
    std::array<TSensorUnitInfo, SensorTypeCount> Items{};
    TSensorUnitInfo& operator[](size_t sensorType) { return Items[sensorType]; }
    const TSensorUnitInfo& operator[](size_t sensorType) const { return Items[sensorType]; }
    auto begin() { return Items.begin(); }
    auto end() { return Items.end(); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }
    PYRALO_RECORD(TUnitInfo, 240)
};
static_assert(detail::fieldWidths(&TUnitInfo::Items) == TUnitInfo::Size);

// The latest sensor comparison. RefSensor/DutSensor hold a TAnalogSensorInfo when
// their type is stAnalog, else a TDigitalSensorInfo.
struct TCompareInfo {
    uint8_t Starting = 0; // flag
    uint8_t Dummy01 = 0;
    TClockDateTime BeginCompare{};
    TClockDateTime EndCompare{};
    uint32_t RefTotal = 0; // thousandths
    uint32_t DutTotal = 0;
    uint16_t RefType = 0; // TSensorType
    uint16_t DutType = 0;
    TAnySensorInfo RefSensor{};
    TAnySensorInfo DutSensor{};
    uint16_t CRC = 0; // CRC-16/MODBUS of the bytes before it
    static constexpr size_t CRCOffset = 102;
    // CRC of this record's encoded bytes before the CRC field (the stored CRC is
    // not touched by encoding: the record is sent back as read).
    uint16_t computeCRC() const;
    bool isCRCValid() const { return CRC == computeCRC(); }
    PYRALO_RECORD(TCompareInfo, 104)
};
static_assert(detail::fieldWidths(&TCompareInfo::Starting, &TCompareInfo::Dummy01,
                                  &TCompareInfo::BeginCompare, &TCompareInfo::EndCompare,
                                  &TCompareInfo::RefTotal, &TCompareInfo::DutTotal,
                                  &TCompareInfo::RefType, &TCompareInfo::DutType,
                                  &TCompareInfo::RefSensor, &TCompareInfo::DutSensor,
                                  &TCompareInfo::CRC) == TCompareInfo::Size);
static_assert(TCompareInfo::CRCOffset + 2 == TCompareInfo::Size);

// ---------------------------------------------------------------------------
// Registrations.

struct TRegistrationHeader {
    TClockDateTime Start{};
    uint16_t Interval = 0;   // seconds between samples
    uint16_t SensorMask = 0; // set of TSensorMaskBits
    TSensorInfo SensorInfo{};
    TUnitInfo UnitInfo{};
    TCompareInfo CompareInfo{};
    PYRALO_RECORD(TRegistrationHeader, 644)
};
static_assert(detail::fieldWidths(&TRegistrationHeader::Start, &TRegistrationHeader::Interval,
                                  &TRegistrationHeader::SensorMask,
                                  &TRegistrationHeader::SensorInfo, &TRegistrationHeader::UnitInfo,
                                  &TRegistrationHeader::CompareInfo) == TRegistrationHeader::Size);

struct TRegistrationSample {
    int32_t MinValue = 0; // hundredths
    int32_t MaxValue = 0;
    int32_t AvgValue = 0;
    PYRALO_RECORD(TRegistrationSample, 12)
};
static_assert(detail::fieldWidths(&TRegistrationSample::MinValue, &TRegistrationSample::MaxValue,
                                  &TRegistrationSample::AvgValue) == TRegistrationSample::Size);

struct TRegistrationPulseSample {
    uint64_t Integral = 0;
    std::array<uint8_t, 4> dummy{};
    PYRALO_RECORD(TRegistrationPulseSample, 12)
};
static_assert(detail::fieldWidths(&TRegistrationPulseSample::Integral,
                                  &TRegistrationPulseSample::dummy) ==
              TRegistrationPulseSample::Size);

// One raw sample record; its channel (and so its layout) follows from its
// position in the registration. Kept a flat 12-byte value: a download can hold
// millions of them.
struct TSampleData {
    std::array<uint8_t, 12> Data{};
    TRegistrationSample asSample() const { return TRegistrationSample::decode(Data); }
    TRegistrationPulseSample asPulseSample() const {
        return TRegistrationPulseSample::decode(Data);
    }
    static TSampleData from(const TRegistrationSample& sample);
    static TSampleData from(const TRegistrationPulseSample& sample);
    PYRALO_RECORD(TSampleData, 12)
};
static_assert(detail::fieldWidths(&TSampleData::Data) == TSampleData::Size);
static_assert(sizeof(TSampleData) == TSampleData::Size);
static_assert(std::is_trivially_copyable_v<TSampleData>);

struct TRegistration {
    TRegistrationHeader Header{};
    std::vector<TSampleData> Samples; // in the order received
};
using TRegistrations = std::vector<TRegistration>;

// ---------------------------------------------------------------------------
// Firmware upload.

struct TFirmwareDefinition {
    uint32_t TotalLength = 0;
    uint16_t ChunkLength = 0; // always FIRMWARECHUNCKSIZE
    uint32_t StartAddress = 0;
    uint16_t CRC = 0; // CRC-16/MODBUS of the TotalLength image bytes
    PYRALO_RECORD(TFirmwareDefinition, 12)
};
static_assert(detail::fieldWidths(&TFirmwareDefinition::TotalLength,
                                  &TFirmwareDefinition::ChunkLength,
                                  &TFirmwareDefinition::StartAddress,
                                  &TFirmwareDefinition::CRC) == TFirmwareDefinition::Size);

#undef PYRALO_RECORD

// ---------------------------------------------------------------------------
// The PC's date-time value: days since 1899-12-30 00:00, the fraction being the
// time of day. Before that date the value is negative and its fraction still
// counts forward from midnight (-1.25 is 1899-12-29 06:00). Proleptic Gregorian
// calendar, years 1 to 9999.

using TDateTime = double;

struct TDateTimeParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MilliSecond = 0;
    int DayOfWeek = 0; // 0 = Sunday ... 6 = Saturday
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// algorithms): plain calendar arithmetic, no zone, no range check.
struct TCivilDate {
    int64_t Year;
    int Month;
    int Day;
};

constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr TCivilDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// False for a date or time that does not exist (month 13, hour 24, 31 April...).
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       int MilliSecond, TDateTime& Result);
// As TryEncodeDateTime, but an invalid date or time is a std::invalid_argument.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                         int MilliSecond);

// The value is rounded to whole milliseconds first, so a time stored as a double
// never loses a second. False for a value outside years 1..9999 or not finite.
bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& Parts);
// As TryDecodeDateTime, but a value out of range is a std::invalid_argument.
TDateTimeParts DecodeDateTime(TDateTime Value);

// Instrument clock conversions. An invalid clock record gives 0 (1899-12-30
// midnight), never an error. Milliseconds are dropped, not rounded. A value that
// cannot be decoded gives an all-zero record.
TDateTime ClockDateTime2DateTime(const TClockDateTime& Value);
TDateTime ClockDate2Date(const TClockDate& Value);
TClockDateTime DateTime2ClockDateTime(TDateTime Value);
TClockDate DateTime2ClockDate(TDateTime Value);

// Wall-clock conversions: the fields are carried over as they are, with no time
// zone shift. An undecodable value gives an invalid QDateTime; an invalid
// QDateTime gives 0.
QDateTime DateTimeToQDateTime(TDateTime Value);
TDateTime QDateTimeToDateTime(const QDateTime& Value);

} // namespace pyralo

/*
 * Pins the byte layout of the wire records and the behaviour of the conversions around them:
 * fixed-width texts, scale constants, clock records, day-count date values and QDateTime. A typed
 * suite runs the size, bounds and round-trip tests over a list of record and size pairs, and a
 * table of filler ranges tells the round trip which bytes may change. The parameterized suites
 * take ready-made values from tables, so a further offset, invalid clock or calendar date is one
 * more row. Sizes, offsets and weekdays are compared with literals or with Qt's calendar. The
 * fixtures hold no state, so the tests can run in any order.
 */
#include "crc.h"
#include "QvTypes.h"
#include "ScopedTimeZone.h"
#include "WallClock.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace pyralo;

namespace {

using Bytes = std::vector<uint8_t>;
using Range = std::pair<size_t, size_t>; // [first, last)

// ---------------------------------------------------------------------------
// Wire size, buffer bounds and filler handling of every record.

// Byte ranges of the filler fields, which are written as zero and ignored on
// reading.
template <class T> std::vector<Range> fillers() {
    // The general case stands for a record without filler. A record that has some needs a
    // specialization below, or the pattern round trip expects its filler bytes back unchanged and
    // fails.
    return {};
}

// Moves the ranges of a nested record to its place in the enclosing one. The vector is taken by
// value, so the caller's ranges stay as they were. A filler at [25, 26) in a record that starts at
// byte 22 becomes [47, 48).
std::vector<Range> shifted(std::vector<Range> ranges, size_t by) {
    for (auto& r : ranges)
        r = {r.first + by, r.second + by};
    return ranges;
}
// Puts the ranges of several nested records into one list. The order doesn't matter to the round
// trip, which just zeroes the bytes of each range.
std::vector<Range> joined(std::initializer_list<std::vector<Range>> parts) {
    std::vector<Range> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// These specializations build on each other, so a nested record's one must stand before that of
// the record containing it. Using the general template first and specializing it afterwards is
// ill-formed.
template <> std::vector<Range> fillers<TFactorySettings>() {
    return {{1, 2}};
}
template <> std::vector<Range> fillers<TSensorUnitInfo>() {
    return {{25, 26}};
}
template <> std::vector<Range> fillers<TAnalogSensorDefinition>() {
    return shifted(fillers<TSensorUnitInfo>(), 22);
}
template <> std::vector<Range> fillers<TCalibrationSettings>() {
    return {{1, 2}};
}
// The unit description starts at byte 18, which puts its filler at [43, 44). The last three bytes,
// 119 to 121, pad the record to its 122 bytes.
template <> std::vector<Range> fillers<TSensor>() {
    return joined({shifted(fillers<TSensorUnitInfo>(), 18), {{119, 122}}});
}
template <> std::vector<Range> fillers<TAnalogSensorInfo>() {
    return {{32, 36}};
}
template <> std::vector<Range> fillers<TPulseSensorInfo>() {
    return {{28, 36}};
}
// The eight descriptions take 36 bytes each, so the analog one starts at 6 * 36 = 216 and the
// pulse one at 7 * 36 = 252. Their fillers land at [248, 252) and [280, 288).
template <> std::vector<Range> fillers<TSensorInfo>() {
    return joined(
        {shifted(fillers<TAnalogSensorInfo>(), 216), shifted(fillers<TPulseSensorInfo>(), 252)});
}
// Eight unit descriptions of 30 bytes follow each other, each with its filler at byte 25. The last
// one, k = 7, gives [235, 236).
template <> std::vector<Range> fillers<TUnitInfo>() {
    std::vector<Range> all;
    for (size_t k = 0; k < 8; ++k)
        all.push_back({30 * k + 25, 30 * k + 26});
    return all;
}
template <> std::vector<Range> fillers<TCompareInfo>() {
    return {{1, 2}};
}
// The starts are running sums of the parts: 12 bytes in front, then 288 of sensor descriptions up
// to 300, 240 of units up to 540 and 104 of comparison data up to 644. A change in the size of one
// part moves the starts of those behind it.
template <> std::vector<Range> fillers<TRegistrationHeader>() {
    return joined({shifted(fillers<TSensorInfo>(), 12), shifted(fillers<TUnitInfo>(), 300),
                   shifted(fillers<TCompareInfo>(), 540)});
}
template <> std::vector<Range> fillers<TRegistrationPulseSample>() {
    return {{8, 12}};
}

// Pairs a record with its size as a literal, because a typed test takes types and not values. The
// number is kept apart from T::Size so that the two can be compared.
template <class T, size_t N> struct Wire {
    using Record = T;
    static constexpr size_t Expected = N;
};

template <class W> class RecordWire : public ::testing::Test {};

using AllRecords = ::testing::Types<
    Wire<TClockDateTime, 8>, Wire<TClockDate, 4>, Wire<TClockTime, 3>, Wire<TFactorySettings, 34>,
    Wire<TSensorUnitInfo, 30>, Wire<TAnalogSensorDefinition, 52>, Wire<TAnalogSensorTableInfo, 2>,
    Wire<TAnalogInputCorrection, 8>, Wire<TAnalogInputCorrections, 56>, Wire<TAnalogInputSample, 8>,
    Wire<TCalibrationSettings, 62>, Wire<TAnalogSensor, 4>, Wire<TDigitalSensor, 11>,
    Wire<TLiveActual, 23>, Wire<TLiveIntegral, 33>, Wire<TSensor, 122>,
    Wire<TDigitalSensorInfo, 36>, Wire<TAnalogSensorInfo, 36>, Wire<TPulseSensorInfo, 36>,
    Wire<TAnySensorInfo, 36>, Wire<TSensorInfo, 288>, Wire<TUnitInfo, 240>, Wire<TCompareInfo, 104>,
    Wire<TRegistrationHeader, 644>, Wire<TRegistrationSample, 12>,
    Wire<TRegistrationPulseSample, 12>, Wire<TSampleData, 12>, Wire<TFirmwareDefinition, 12>>;

// Builds the test name from the size and the type's name, so that a failure shows which record it
// concerns. The type name is whatever typeid yields, so its spelling depends on the compiler.
class WireName {
public:
    template <class W> static std::string GetName(int) {
        return std::to_string(W::Expected) + "_" + typeid(typename W::Record).name();
    }
};

TYPED_TEST_SUITE(RecordWire, AllRecords, WireName);

// Ties three things together: the declared size, the encoding of a value-initialized record and
// the decoding of zeros. A field with a default other than zero would break the last two.
TYPED_TEST(RecordWire, HasExactSizeAndBlankEncodesAsZeros) {
    using T = typename TypeParam::Record;
    constexpr size_t N = TypeParam::Expected;
    EXPECT_EQ(T::Size, N);
    EXPECT_EQ(T{}.toBytes(), Bytes(N, 0));
    EXPECT_EQ(T::decode(Bytes(N, 0)), T{});
}

// A buffer one byte short is the closest failing case, and the empty one covers a missing length
// check at the very start.
TYPED_TEST(RecordWire, ShortBufferIsARangeErrorAndNothingIsWritten) {
    using T = typename TypeParam::Record;
    constexpr size_t N = TypeParam::Expected;
    EXPECT_THROW(T::decode(Bytes(N - 1, 0)), ERangeError);
    EXPECT_THROW(T::decode(Bytes{}), ERangeError);

    // The 0xAB bytes show up any partial write. Encoding has to compare the length before it
    // stores its first byte, because a record that wrote fields until space ran out would still
    // throw but leave zeros behind.
    Bytes out(N - 1, 0xAB);
    T record;
    EXPECT_THROW(record.encode(out), ERangeError);
    EXPECT_EQ(out, Bytes(N - 1, 0xAB));
}

TYPED_TEST(RecordWire, LongerBufferUsesOnlyTheLeadingBytes) {
    using T = typename TypeParam::Record;
    constexpr size_t N = TypeParam::Expected;
    // Five spare bytes marked 0xAB must come through encoding untouched. This lets a record be
    // written at the front of a larger buffer, and decoding likewise accepts bytes that follow the
    // record.
    Bytes out(N + 5, 0xAB);
    T{}.encode(out);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + N), Bytes(N, 0));
    EXPECT_EQ(Bytes(out.begin() + N, out.end()), Bytes(5, 0xAB));
    EXPECT_EQ(T::decode(Bytes(N + 5, 0)), T{});
}

// Arbitrary non-zero bytes survive decode and encode unchanged, except fillers,
// which come back as zero. Catches a field read and written with different widths.
TYPED_TEST(RecordWire, PatternRoundTripZeroesOnlyFillers) {
    using T = typename TypeParam::Record;
    constexpr size_t N = TypeParam::Expected;
    Bytes pattern(N);
    // Setting the lowest bit makes each byte odd and so non-zero. The step of 37 makes
    // neighbouring bytes differ, as in 11, 49, 85, so a field read one byte off or in the wrong
    // byte order doesn't pass by chance.
    for (size_t i = 0; i < N; ++i)
        pattern[i] = static_cast<uint8_t>(i * 37 + 11) | 1;

    // The expectation is the input with its filler ranges cleared. The ranges are half-open, so
    // [25, 26) clears byte 25 alone.
    Bytes expected = pattern;
    for (auto [first, last] : fillers<T>())
        for (size_t i = first; i < last; ++i)
            expected[i] = 0;

    // Encoding must give the cleared bytes, and decoding those must give an equal record. The
    // second check shows that filler input leaves no difference behind in the record itself.
    const T record = T::decode(pattern);
    EXPECT_EQ(record.toBytes(), expected);
    EXPECT_EQ(T::decode(expected), record);
}

// ---------------------------------------------------------------------------
// Field offsets: each case sets one field of a blank record; the encoded record
// must hold exactly the given bytes at the given offset and zeros elsewhere.

struct FieldCase {
    const char* name;
    // The record is encoded while the case is being built. The test body therefore handles plain
    // bytes and needs no knowledge of the record type.
    Bytes encoded;
    // Counted from the start of the whole encoded record, also for a field of a nested record.
    size_t offset;
    // Listed in wire order with the lowest byte first: 2018 is 0x07E2 and appears as E2 07.
    Bytes expected;
};

// GoogleTest finds this through argument-dependent lookup and prints the name for a failing case.
// Without it the report would show a dump of the object's memory.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts from a zeroed record, lets the lambda set its field and returns the encoded bytes. The
// caller names T, while F is deduced from the lambda, whose auto& parameter takes the record by
// reference so that the change sticks.
template <class T, class F> Bytes with(F set) {
    T record{};
    set(record);
    return record.toBytes();
}

class FieldOffset : public ::testing::TestWithParam<FieldCase> {};

// Compares the whole record, not just the field's own bytes. A field that is too wide or lands in
// a second place fails as well.
TEST_P(FieldOffset, LandsAtItsOffsetLittleEndian) {
    const FieldCase& c = GetParam();
    Bytes want(c.encoded.size(), 0);
    // Has to stop the test here if it fails, since the copy below would otherwise write past the
    // end of want.
    ASSERT_LE(c.offset + c.expected.size(), want.size());
    std::copy(c.expected.begin(), c.expected.end(), want.begin() + static_cast<long>(c.offset));
    EXPECT_EQ(c.encoded, want);
}

// Offsets of nested fields are sums. The analog sensitivity in the header is at 12 + 216 + 24 =
// 252, and the comparison CRC at 540 + 102 = 642. Values are picked so that width and order show:
// -2 in an eight-byte field must fill it with FE and seven FF, and smSmartAll | smPulse is 0x0180,
// sent as 80 01.
INSTANTIATE_TEST_SUITE_P(
    Records, FieldOffset,
    ::testing::Values(
        FieldCase{"ClockDateTimeYear",
                  with<TClockDateTime>([](auto& r) { r.Year = 2018; }),
                  6,
                  {0xE2, 0x07}},
        FieldCase{"ClockDateTimeDow", with<TClockDateTime>([](auto& r) { r.Dow = 1; }), 3, {1}},
        FieldCase{"ClockDateYearFirst",
                  with<TClockDate>([](auto& r) { r.Year = 2018; }),
                  0,
                  {0xE2, 0x07}},
        FieldCase{"ClockDateDay", with<TClockDate>([](auto& r) { r.Day = 28; }), 3, {28}},
        FieldCase{"FactoryOEMType",
                  with<TFactorySettings>([](auto& r) { r.OEMType = 0x0201; }),
                  2,
                  {0x01, 0x02}},
        FieldCase{"FactorySerialNumber",
                  with<TFactorySettings>([](auto& r) { setTextField(r.SerialNumber, "PY-7"); }),
                  6,
                  {'P', 'Y', '-', '7'}},
        FieldCase{"FactoryDeviceName",
                  with<TFactorySettings>([](auto& r) { setTextField(r.DeviceName, "Roof"); }),
                  17,
                  {'R', 'o', 'o', 'f'}},
        FieldCase{"UnitScalarSigned",
                  with<TSensorUnitInfo>([](auto& r) { r.UnitScalar = -3; }),
                  22,
                  {0xFD}},
        FieldCase{"UnitFullScale",
                  with<TSensorUnitInfo>([](auto& r) { r.FullScale = -2; }),
                  26,
                  {0xFE, 0xFF, 0xFF, 0xFF}},
        FieldCase{"DefinitionMaxSens",
                  with<TAnalogSensorDefinition>([](auto& r) { r.MaxSens = 0x01020304; }),
                  18,
                  {0x04, 0x03, 0x02, 0x01}},
        FieldCase{"DefinitionUnitTimebase",
                  with<TAnalogSensorDefinition>([](auto& r) { r.UnitInfo.IntTimebase = 3600; }),
                  42,
                  {0x10, 0x0E}},
        FieldCase{"CalibrationDate",
                  with<TCalibrationSettings>([](auto& r) { r.CalibrationDate.Mon = 9; }),
                  4,
                  {9}},
        FieldCase{"CalibrationSpanAt64x",
                  with<TCalibrationSettings>([](auto& r) { r.Calibrations[pga64x].Span = -1; }),
                  58,
                  {0xFF, 0xFF, 0xFF, 0xFF}},
        FieldCase{"DigitalSensorSerialUnaligned",
                  with<TDigitalSensor>([](auto& r) { r.SerialNumber = 0xA1B2C3D4; }),
                  1,
                  {0xD4, 0xC3, 0xB2, 0xA1}},
        FieldCase{"LiveActualSummed",
                  with<TLiveActual>([](auto& r) { r.Summed = -2; }),
                  12,
                  {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        FieldCase{
            "LiveIntegralValid", with<TLiveIntegral>([](auto& r) { r.ValidValue = 1; }), 32, {1}},
        FieldCase{"SensorDigitalCalDateYear",
                  with<TSensor>([](auto& r) { r.Digital.CalDate.Year = 0x1234; }),
                  59,
                  {0x34, 0x12}},
        FieldCase{"SensorActualCount",
                  with<TSensor>([](auto& r) { r.Actual.Count = 0x0102; }),
                  83,
                  {0x02, 0x01}},
        FieldCase{"SensorIntegralPrevWeek",
                  with<TSensor>([](auto& r) { r.Integral.PrevWeek = 0x05060708; }),
                  114,
                  {0x08, 0x07, 0x06, 0x05}},
        FieldCase{"DigitalInfoSerial",
                  with<TDigitalSensorInfo>([](auto& r) { r.SensorSerial = 0x11223344; }),
                  28,
                  {0x44, 0x33, 0x22, 0x11}},
        FieldCase{"AnalogInfoCalDate",
                  with<TAnalogSensorInfo>([](auto& r) { r.SensorCalDate.Day = 31; }),
                  31,
                  {31}},
        FieldCase{"PulseInfoSquareMeters",
                  with<TPulseSensorInfo>([](auto& r) { r.SquareMeters = 0x0A0B; }),
                  26,
                  {0x0B, 0x0A}},
        FieldCase{"SensorInfoPulse",
                  with<TSensorInfo>([](auto& r) { r.Pulse.PulseInppkWh = 1000; }),
                  276,
                  {0xE8, 0x03}},
        FieldCase{"UnitInfoPulseFullScale",
                  with<TUnitInfo>([](auto& r) { r[stPulse].FullScale = 0x7F; }),
                  236,
                  {0x7F}},
        FieldCase{
            "CompareRefType", with<TCompareInfo>([](auto& r) { r.RefType = stAnalog; }), 26, {6}},
        FieldCase{"CompareDutSensor",
                  with<TCompareInfo>([](auto& r) { r.DutSensor.Data[0] = 'X'; }),
                  66,
                  {'X'}},
        FieldCase{
            "CompareCRC", with<TCompareInfo>([](auto& r) { r.CRC = 0xBEEF; }), 102, {0xEF, 0xBE}},
        FieldCase{"HeaderSensorMask",
                  with<TRegistrationHeader>([](auto& r) { r.SensorMask = smSmartAll | smPulse; }),
                  10,
                  {0x80, 0x01}},
        FieldCase{"HeaderAnalogSensitivity",
                  with<TRegistrationHeader>([](auto& r) { r.SensorInfo.Analog.Sensitivity = 9; }),
                  252,
                  {9}},
        FieldCase{
            "HeaderUnitInfo",
            with<TRegistrationHeader>([](auto& r) { r.UnitInfo[stSmart0].NormalUnit[0] = 'W'; }),
            300,
            {'W'}},
        FieldCase{"HeaderCompareInfo",
                  with<TRegistrationHeader>([](auto& r) { r.CompareInfo.Starting = 1; }),
                  540,
                  {1}},
        FieldCase{"HeaderCompareCRC",
                  with<TRegistrationHeader>([](auto& r) { r.CompareInfo.CRC = 0x1234; }),
                  642,
                  {0x34, 0x12}},
        FieldCase{"PulseSampleIntegral",
                  with<TRegistrationPulseSample>([](auto& r) { r.Integral = 0x8000000000000001; }),
                  0,
                  {0x01, 0, 0, 0, 0, 0, 0, 0x80}},
        FieldCase{"SampleAvg",
                  with<TRegistrationSample>([](auto& r) { r.AvgValue = -250; }),
                  8,
                  {0x06, 0xFF, 0xFF, 0xFF}},
        FieldCase{"FirmwareStartAddress",
                  with<TFirmwareDefinition>([](auto& r) { r.StartAddress = 0x08004000; }),
                  6,
                  {0x00, 0x40, 0x00, 0x08}},
        FieldCase{"FirmwareCRC",
                  with<TFirmwareDefinition>([](auto& r) { r.CRC = 0xCAFE; }),
                  10,
                  {0xFE, 0xCA}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Records, FactorySettingsRoundTrip) {
    TFactorySettings f;
    f.RecordVersion = 3;
    f.OEMType = oem_tolvik;
    f.FirmwareVersion = 12;
    f.HardwareVersion = 21;
    // These eleven characters take bytes 6 to 16, and DeviceName begins at 17. No ending zero fits
    // between them, so reading must stop at the field's width.
    setTextField(f.SerialNumber, "PY-2018-042");
    setTextField(f.DeviceName, "Roof station");
    f.Dummy01 = 0x5A; // never sent

    const Bytes bytes = f.toBytes();
    EXPECT_EQ(bytes[1], 0);
    const TFactorySettings back = TFactorySettings::decode(bytes);
    EXPECT_EQ(back.RecordVersion, 3);
    EXPECT_EQ(back.OEMType, oem_tolvik);
    EXPECT_EQ(back.FirmwareVersion, 12);
    EXPECT_EQ(back.HardwareVersion, 21);
    EXPECT_EQ(textField(back.SerialNumber), "PY-2018-042");
    EXPECT_EQ(textField(back.DeviceName), "Roof station");
    EXPECT_EQ(back.Dummy01, 0);
}

TEST(Records, AnySensorInfoHoldsEachDescription) {
    TAnalogSensorInfo analog;
    setTextField(analog.SensorModel, "SR20");
    analog.Sensitivity = 15230;
    analog.SensorCalDate = {2019, 4, 30};
    const TAnySensorInfo any = TAnySensorInfo::from(analog);
    // Checks the raw bytes once, so that from and asAnalog can't agree on a wrong layout. 15230 is
    // 0x3B7E and its low byte 0x7E belongs at offset 24.
    EXPECT_EQ(any.Data[24], 15230 & 0xFF);
    EXPECT_EQ(any.asAnalog(), analog);

    TDigitalSensorInfo digital;
    digital.SensorBrand = sbHukseflux;
    digital.SensorSerial = 123456;
    EXPECT_EQ(TAnySensorInfo::from(digital).asDigital(), digital);

    TPulseSensorInfo pulse;
    setTextField(pulse.PulseDescription, "kWh meter");
    pulse.PulseInppkWh = 1000;
    EXPECT_EQ(TAnySensorInfo::from(pulse).asPulse(), pulse);
}

TEST(Records, SampleDataHoldsEitherSampleLayout) {
    // Both sample layouts take 12 bytes and the data doesn't say which one it holds. The caller
    // must know from elsewhere whether to ask for asSample or asPulseSample.
    const TSampleData measured = TSampleData::from(TRegistrationSample{-250, 99, 123456});
    EXPECT_EQ(measured.asSample().MinValue, -250);
    EXPECT_EQ(measured.asSample().MaxValue, 99);
    EXPECT_EQ(measured.asSample().AvgValue, 123456);

    TRegistrationPulseSample p;
    // Has both the highest and the lowest bit set. A trip through a signed 64-bit number would
    // change its sign, and one through a double would lose the final 1. The shift needs the 64-bit
    // operand, because an int can't be shifted by 63.
    p.Integral = (uint64_t{1} << 63) + 1;
    EXPECT_EQ(TSampleData::from(p).asPulseSample().Integral, (uint64_t{1} << 63) + 1);
}

TEST(Records, CompareInfoCRCCoversTheBytesBeforeIt) {
    TCompareInfo c;
    c.Starting = 1;
    c.BeginCompare = {0, 0, 12, 1, 2, 7, 2018};
    c.RefTotal = 5123456;
    c.DutTotal = 5100000;
    c.RefType = stAnalog;
    c.DutType = stSmart0;
    // Must come after the other fields are set, as a later change to one of them would leave the
    // stored value stale.
    c.CRC = c.computeCRC();
    Bytes bytes = c.toBytes();
    // The encoded record ends with the CRC in bytes 102 and 103. Counting just the 102 bytes
    // before it keeps the stored value out of its own calculation.
    EXPECT_EQ(c.CRC, CalcCRC(bytes, 102));
    EXPECT_TRUE(TCompareInfo::decode(bytes).isCRCValid());

    // Decoding doesn't throw on a wrong CRC. Whoever reads the record has to call isCRCValid
    // before relying on it.
    bytes[20] ^= 0x01; // RefTotal corrupted on the way
    EXPECT_FALSE(TCompareInfo::decode(bytes).isCRCValid());
}

TEST(Records, SampleDataIsAFlatValue) {
    // At exactly 12 bytes there is no room for padding or a pointer to other storage, so the
    // samples of a registration lie next to each other at their wire size.
    static_assert(sizeof(TSampleData) == 12);
    TRegistration r;
    r.Samples.resize(3);
    // Byte 11 is filler in the pulse layout, but TSampleData keeps raw bytes and must carry it
    // through the copies and the encoding.
    r.Samples[1].Data[11] = 7;
    const TRegistrations all{r};
    EXPECT_EQ(all[0].Samples[1].toBytes()[11], 7);
}

// ---------------------------------------------------------------------------
// Text fields.

TEST(TextField, CutsAtTheFirstZeroByte) {
    // What stands behind the first zero is ignored, even when it is readable text such as the d
    // and e here.
    const TTextField<10> f = {'a', 'b', 'c', 0, 'd', 'e', 0, 0, 0, 0};
    EXPECT_EQ(textField(f), "abc");
    EXPECT_EQ(textField(TTextField<4>{}), "");
}

// A text as long as its field has no ending zero, so the array size is the limit of the read.
TEST(TextField, TakesTheWholeArrayWithoutAZero) {
    const TTextField<10> f = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    EXPECT_EQ(textField(f), "ABCDEFGHIJ");
}

TEST(TextField, DecodesWindows1252) {
    // 0xB2 is the same in Latin-1, but 0x80 is the euro sign in Windows-1252 and a control
    // character in Latin-1. That byte tells the two encodings apart.
    const TTextField<6> f = {'W', '/', 'm', 0xB2, 0x80, 0};
    EXPECT_EQ(textField(f), QString::fromUtf8("W/m²€"));
}

TEST(TextField, SetterTruncatesAndZeroPads) {
    TTextField<10> f;
    // Old content other than zero shows that the setter writes the padding itself and doesn't
    // count on a blank field.
    f.fill(0xEE);
    setTextField(f, "abc");
    EXPECT_EQ(f, (TTextField<10>{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0}));

    // Of the 13 characters the first ten are kept, and the field is then full without an ending
    // zero.
    setTextField(f, "0123456789ABC");
    EXPECT_EQ(f, (TTextField<10>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(textField(f), "0123456789");
}

TEST(TextField, SetterEncodesWindows1252AndReplacesTheRest) {
    TTextField<8> f;
    // The omega has no code in Windows-1252 and becomes one question mark. The emoji takes two
    // UTF-16 units in a QString but must also give just one, so the setter has to treat a
    // surrogate pair as a single character. Six bytes result, and the last two are padding.
    setTextField(f, QString::fromUtf8("µV€Ω😀x"));
    EXPECT_EQ(f, (TTextField<8>{0xB5, 'V', 0x80, '?', '?', 'x', 0, 0}));
}

// ---------------------------------------------------------------------------
// Enumerations and constants.

TEST(Constants, ScalarPrefixAndPowerOfTen) {
    EXPECT_EQ(ScalarPrefix(scalarmi), 'm');
    EXPECT_EQ(ScalarPowerOfTen(scalarmi), -3);
    // The prefix is one char, so a unit without a prefix gets a space and not an empty text.
    EXPECT_EQ(ScalarPrefix(scalar0), ' ');
    EXPECT_EQ(ScalarPowerOfTen(scalar0), 0);
    EXPECT_EQ(ScalarPrefix(scalarp), 'p');
    EXPECT_EQ(ScalarPowerOfTen(scalarp), -12);
    EXPECT_EQ(ScalarPrefix(scalaru), 'u');
    EXPECT_EQ(ScalarPrefix(scalarT), 'T');
    EXPECT_EQ(ScalarPowerOfTen(scalarT), 12);
}

TEST(Constants, MaskBitNIsSensorTypeN) {
    // The list is in the order of the sensor types, since the type serves as its index. For
    // example, stAnalog is 6 and smAnalog must be 1 << 6 = 64.
    const TSensorMaskBits bits[] = {smSmart0, smSmart1,      smSmart2, smSmart3,
                                    smSmart4, smTemperature, smAnalog, smPulse};
    for (int t = stSmart0; t <= stPulse; ++t)
        EXPECT_EQ(bits[t], 1 << t) << t;
    EXPECT_EQ(smSmartAll, 256); // a bit of its own, not the union of the smart bits
}

TEST(Constants, NominalScalesHalveWithEachGainStep) {
    EXPECT_EQ(FIRMWARECHUNCKSIZE, 250);
    // The gain constants serve both as index and as exponent, so they must count up from zero. At
    // g = 3 the scale is 150000, and times 8 that is 1200000. Halving is exact in binary floating
    // point, which is why no tolerance is needed.
    for (int g = pga1x; g <= pga64x; ++g) {
        EXPECT_EQ(NominalFullScaleVolts[g] * (1 << g), 1200000.0) << g;
        EXPECT_EQ(NominalZeroScaleVolts[g], 0.0);
        EXPECT_EQ(NominalFullScaleCounts[g], 8388608.0);
    }
}

// ---------------------------------------------------------------------------
// Date and time.

// Weekday with Sunday as 0, from Qt rather than from the code under test.
int qtDow(int y, int m, int d) {
    // Qt counts from Monday as 1 to Sunday as 7. The remainder turns 7 into 0 and leaves the other
    // days alone.
    return QDate(y, m, d).dayOfWeek() % 7;
}

TEST(DateTime, KnownSerialNumbers) {
    // Day 0 is 1899-12-30, whole days are counted from it, and the time of day is the fraction.
    // 18:00 is 0.75, which a double holds exactly, so these values can be compared for equality.
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTime(2018, 7, 2, 0, 0, 0, 0), 43283.0);
    EXPECT_EQ(EncodeDateTime(2020, 2, 29, 0, 0, 0, 0), 43890.0);
    EXPECT_EQ(EncodeDateTime(2018, 7, 2, 18, 0, 0, 0), 43283.75);
    EXPECT_EQ(EncodeDateTime(1, 1, 1, 0, 0, 0, 0), -693593.0);
    EXPECT_EQ(EncodeDateTime(9999, 12, 31, 0, 0, 0, 0), 2958465.0);
    // Before day 0 the fraction counts forward from midnight of the day.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
}

TEST(DateTime, DecodesNegativeValuesByDelphiRules) {
    // The whole part -1 gives the day before day 0, and the size of the fraction, 0.25, gives
    // 06:00. Rounding down to -2 with 0.75 left over would instead give 18:00 on December 28.
    const TDateTimeParts p = DecodeDateTime(-1.25);
    EXPECT_EQ(p.Year, 1899);
    EXPECT_EQ(p.Month, 12);
    EXPECT_EQ(p.Day, 29);
    EXPECT_EQ(p.Hour, 6);
    EXPECT_EQ(p.DayOfWeek, qtDow(1899, 12, 29));
}

TEST(DateTime, InvalidArgumentsThrowOnlyInTheStrictHelpers) {
    // These two helpers report bad input by throwing. The clock and QDateTime conversions further
    // down answer with zero, a blank record or an invalid value instead.
    EXPECT_THROW(EncodeDateTime(2018, 2, 29, 0, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(EncodeDateTime(2018, 1, 1, 0, 0, 0, 1000), std::invalid_argument);
    EXPECT_THROW(DecodeDateTime(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    // Far beyond the range of any integer type, so the value must be checked before it is
    // converted to a day number.
    EXPECT_THROW(DecodeDateTime(1e300), std::invalid_argument);
    EXPECT_THROW(DecodeDateTime(-693594.0), std::invalid_argument); // before year 1
}

TEST(ClockConversion, DropsMillisecondsAndSetsTheWeekday) {
    // Milliseconds are cut off, not rounded: 30.999 seconds stays at 30. The weekday isn't part of
    // the input and has to be worked out from the date.
    const TClockDateTime c = DateTime2ClockDateTime(EncodeDateTime(2018, 7, 2, 11, 28, 30, 999));
    EXPECT_EQ(c.Sec, 30);
    EXPECT_EQ(c.Min, 28);
    EXPECT_EQ(c.Hour, 11);
    EXPECT_EQ(c.Dow, 1); // Monday
    EXPECT_EQ(c.Day, 2);
    EXPECT_EQ(c.Mon, 7);
    EXPECT_EQ(c.Year, 2018);
}

TEST(ClockConversion, ExactSecondJustBelowInFloatingPointKeepsItsSecond) {
    // 11:28:30 is 41310 / 86400 of a day, which a double can't hold exactly. The second value is
    // one step lower and the third about 0.09 milliseconds lower. Plain truncation could turn them
    // into second 29, so the conversion needs a tolerance finer than a second before it drops the
    // rest.
    const double exact = 43283.0 + (11 * 3600 + 28 * 60 + 30) / 86400.0;
    for (double v : {exact, std::nextafter(exact, 0.0), exact - 1e-9}) {
        const TClockDateTime c = DateTime2ClockDateTime(v);
        EXPECT_EQ(c.Sec, 30) << std::hexfloat << v;
        EXPECT_EQ(c.Min, 28);
    }
    // A sum of the parts, as a caller might compute it.
    EXPECT_EQ(DateTime2ClockDateTime(43283.0 + 11 / 24.0 + 28 / 1440.0 + 30 / 86400.0).Sec, 30);
}

TEST(ClockConversion, LastMillisecondOfADayStaysOnThatDay) {
    // The counterpart to the tolerance above. Rounding to the nearest second would carry this time
    // into the next day, month and year.
    const TClockDateTime c = DateTime2ClockDateTime(EncodeDateTime(2099, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(c.Year, 2099);
    EXPECT_EQ(c.Day, 31);
    EXPECT_EQ(c.Hour, 23);
    EXPECT_EQ(c.Sec, 59);
}

TEST(ClockConversion, AllZeroRecordGivesZero) {
    // Month 0 and day 0 are no date, so a blank record takes the path for invalid input. The
    // result 0.0 is also the value of midnight on 1899-12-30, so it can't tell the two apart.
    EXPECT_EQ(ClockDateTime2DateTime(TClockDateTime::decode(Bytes(8, 0))), 0.0);
    EXPECT_EQ(ClockDate2Date(TClockDate::decode(Bytes(4, 0))), 0.0);
}

struct InvalidClock {
    const char* name;
    TClockDateTime value;
};
void PrintTo(const InvalidClock& c, std::ostream* os) {
    *os << c.name;
}

class InvalidClockDateTime : public ::testing::TestWithParam<InvalidClock> {};

// Each row spoils one field and keeps the others in range, so a missing check shows up under its
// own name. The day rows also need the month's length and the leap year rule: 1900 divides by 100
// but not by 400 and has no February 29.
TEST_P(InvalidClockDateTime, GivesZeroWithoutError) {
    EXPECT_EQ(ClockDateTime2DateTime(GetParam().value), 0.0);
}

// Fields: Sec, Min, Hour, Dow, Day, Mon, Year.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidClockDateTime,
                         ::testing::Values(InvalidClock{"Month13", {0, 0, 12, 0, 1, 13, 2018}},
                                           InvalidClock{"Month0", {0, 0, 12, 0, 1, 0, 2018}},
                                           InvalidClock{"Day0", {0, 0, 12, 0, 0, 1, 2018}},
                                           InvalidClock{"Hour24", {0, 0, 24, 0, 1, 1, 2018}},
                                           InvalidClock{"Minute60", {0, 60, 0, 0, 1, 1, 2018}},
                                           InvalidClock{"Second60", {60, 0, 0, 0, 1, 1, 2018}},
                                           InvalidClock{"April31", {0, 0, 0, 0, 31, 4, 2018}},
                                           InvalidClock{"Feb29NonLeap", {0, 0, 0, 0, 29, 2, 2018}},
                                           InvalidClock{"Feb29Century", {0, 0, 0, 0, 29, 2, 1900}},
                                           InvalidClock{"Year0", {0, 0, 0, 0, 1, 1, 0}},
                                           InvalidClock{"Year10000", {0, 0, 0, 0, 1, 1, 10000}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClockConversion, InvalidClockDateGivesZero) {
    EXPECT_EQ(ClockDate2Date({2018, 2, 29}), 0.0);
    EXPECT_EQ(ClockDate2Date({2018, 6, 31}), 0.0);
    // From this day to 2020-02-29 are 20 years with five leap days, 20 * 365 + 5 = 7305, and the
    // later day is 43890.
    EXPECT_EQ(ClockDate2Date({2000, 2, 29}), 43890.0 - 7305.0); // 2000 is a leap year
}

TEST(ClockConversion, UndecodableValueGivesBlankRecord) {
    // Infinity has no day number and -1e9 lies far before year 1. The clock conversions turn both
    // into a blank record without letting an exception out.
    EXPECT_EQ(DateTime2ClockDateTime(std::numeric_limits<double>::infinity()), TClockDateTime{});
    EXPECT_EQ(DateTime2ClockDate(-1e9), TClockDate{});
}

struct CalendarCase {
    // Here n is the minute, since m is the month.
    int y, m, d, h, n, s;
};
void PrintTo(const CalendarCase& c, std::ostream* os) {
    *os << c.y << '-' << c.m << '-' << c.d << ' ' << c.h << ':' << c.n << ':' << c.s;
}

class ClockRoundTrip : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(ClockRoundTrip, ClockDateTimeSurvivesTheDateTimeValue) {
    const CalendarCase c = GetParam();
    // Braces forbid narrowing, hence the casts. The weekday must be the true one: the date value
    // doesn't carry it, so the way back computes it anew and the comparison includes it.
    const TClockDateTime clock{
        static_cast<uint8_t>(c.s), static_cast<uint8_t>(c.n),
        static_cast<uint8_t>(c.h), static_cast<uint8_t>(qtDow(c.y, c.m, c.d)),
        static_cast<uint8_t>(c.d), static_cast<uint8_t>(c.m),
        static_cast<uint16_t>(c.y)};
    const TDateTime value = ClockDateTime2DateTime(clock);
    EXPECT_EQ(DateTime2ClockDateTime(value), clock);

    // The day count agrees with Qt's calendar (1899-12-30 is Julian day 2415019).
    EXPECT_EQ(std::trunc(value), static_cast<double>(QDate(c.y, c.m, c.d).toJulianDay() - 2415019));

    // The date-only conversions must agree with the same value: one ignores the time of day, the
    // other returns the whole days. Cutting off the fraction is the same as rounding down here, as
    // none of the dates lies before day 0.
    const TClockDate date{static_cast<uint16_t>(c.y), static_cast<uint8_t>(c.m),
                          static_cast<uint8_t>(c.d)};
    EXPECT_EQ(DateTime2ClockDate(value), date);
    EXPECT_EQ(ClockDate2Date(date), std::trunc(value));
}

// Covers day 0, the last supported day, a leap day in a century year and the day after a February
// that has 28 days in 2100. Times with odd seconds make the fraction inexact.
INSTANTIATE_TEST_SUITE_P(
    Dates, ClockRoundTrip,
    ::testing::Values(CalendarCase{2020, 2, 29, 12, 0, 0}, CalendarCase{1899, 12, 30, 0, 0, 0},
                      CalendarCase{2099, 12, 31, 23, 59, 59}, CalendarCase{2018, 7, 2, 11, 28, 30},
                      CalendarCase{2000, 2, 29, 0, 0, 1}, CalendarCase{2100, 3, 1, 7, 5, 3},
                      CalendarCase{1970, 1, 1, 0, 0, 0}, CalendarCase{9999, 12, 31, 23, 59, 59}));

TEST(QDateTimeConversion, CarriesWallClockFieldsBothWays) {
    // Milliseconds are kept on this route, unlike in the clock records, which have no field for
    // them.
    const QDateTime q(QDate(2018, 7, 2), QTime(11, 28, 30, 999));
    const TDateTime v = EncodeDateTime(2018, 7, 2, 11, 28, 30, 999);
    EXPECT_EQ(DateTimeToQDateTime(v).date(), q.date());
    EXPECT_EQ(DateTimeToQDateTime(v).time(), q.time());
    EXPECT_EQ(QDateTimeToDateTime(q), v);
    EXPECT_EQ(DateTimeToQDateTime(-1.25).date(), QDate(1899, 12, 29));
    EXPECT_EQ(DateTimeToQDateTime(-1.25).time(), QTime(6, 0));
}

struct ZoneCase {
    // An IANA zone name, as the system's time zone data lists it.
    const char* zone;
    int year, month, day, hour, minute;
    const char* text;
};

// Times that local time would skip or repeat keep their own fields in every zone.
TEST(QDateTimeConversion, WallClockTimesSurviveEveryZone) {
    // Amsterdam skips 02:30 on March 31 and has it twice on October 27. New York does the same
    // with 02:15 on March 10 and 01:30 on November 3. UTC has no such changes and serves as the
    // comparison.
    const ZoneCase cases[] = {
        {"Europe/Amsterdam", 2024, 3, 31, 2, 30, "2024-03-31 02:30:00"},
        {"Europe/Amsterdam", 2024, 10, 27, 2, 30, "2024-10-27 02:30:00"},
        {"America/New_York", 2024, 3, 10, 2, 15, "2024-03-10 02:15:00"},
        {"America/New_York", 2024, 11, 3, 1, 30, "2024-11-03 01:30:00"},
        {"UTC", 2024, 3, 31, 2, 30, "2024-03-31 02:30:00"},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.zone);
        // Declared inside the loop so that it lives for one case, and before the conversions so
        // that they run under its zone.
        TScopedTimeZone zone(c.zone);
        const TDateTime v = EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, 0, 0);
        const QDateTime q = DateTimeToQDateTime(v);
        // A QDateTime in local time would be moved or invalid at a skipped hour. The checks of its
        // fields make no sense then, so the test stops here.
        ASSERT_TRUE(q.isValid());
        EXPECT_EQ(q.date(), QDate(c.year, c.month, c.day));
        EXPECT_EQ(q.time(), QTime(c.hour, c.minute));
        EXPECT_EQ(QDateTimeToDateTime(q), v);
        EXPECT_EQ(DateTimeText(v), c.text);
        // The text form puts a space between date and time, while the parser accepts just a T.
        // Index 10 is that position, right after the ten characters of the date.
        QString iso = QString::fromLatin1(c.text);
        iso[10] = QLatin1Char('T');
        EXPECT_EQ(DateTimeFromText(iso), v);
        // The clock record carries the same fields back.
        const TClockDateTime clock = DateTime2ClockDateTime(v);
        EXPECT_EQ(clock.Hour, c.hour);
        EXPECT_EQ(ClockDateTime2DateTime(clock), v);
    }
}

TEST(DateTimeText, FixedFormsAndMalformedInput) {
    EXPECT_EQ(DateTimeText(EncodeDateTime(2018, 7, 2, 11, 28, 30, 0)), "2018-07-02 11:28:30");
    EXPECT_EQ(DateTimeText(EncodeDateTime(2018, 7, 2, 11, 28, 30, 0), false), "2018-07-02");
    EXPECT_EQ(DateTimeText(EncodeDateTime(1, 1, 1, 0, 0, 0, 0)), "0001-01-01 00:00:00");
    EXPECT_EQ(DateTimeText(EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)), "9999-12-31 23:59:59");
    // A value without a date gives an empty text and not an exception.
    EXPECT_EQ(DateTimeText(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(DateTimeFromText("2024-02-29T23:59:59"), EncodeDateTime(2024, 2, 29, 23, 59, 59, 0));
    // The parser wants the exact form with full digit counts. The rows are an empty text, a day
    // that doesn't exist, a space in place of the T, hour 24, a month of one digit, a zone suffix
    // and a year of five digits.
    for (const char* bad : {"", "2023-02-29T00:00:00", "2024-01-01 00:00:00", "2024-01-01T24:00:00",
                            "2024-1-01T00:00:00", "2024-01-01T00:00:00Z", "10000-01-01T00:00:00"})
        EXPECT_FALSE(DateTimeFromText(bad)) << bad;
}

TEST(QDateTimeConversion, InvalidOnEitherSide) {
    // An invalid QDateTime becomes 0.0, while NaN in the other direction becomes an invalid
    // QDateTime. Going there and back therefore doesn't restore an invalid one, since 0.0 stands
    // for a real day.
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
    EXPECT_FALSE(DateTimeToQDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
}

} // namespace

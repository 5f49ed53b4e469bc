// The comparison page's texts and the report lines, from records built here.
#include "Comparison.h"

#include <gtest/gtest.h>

using namespace pyralo;

// QString lives in the global namespace, so this overload must too: GoogleTest finds it by
// argument-dependent lookup, and a failed EXPECT_EQ then shows the text in quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The sensitivity is given in thousandths, so 8630 is shown as "8.63" and 15000 as "15".
TAnySensorInfo Analog(const char* model, uint32_t sensitivity, TClockDate calDate) {
    TAnalogSensorInfo a;
    setTextField(a.SensorModel, QString::fromLatin1(model));
    a.Sensitivity = sensitivity;
    a.SensorCalDate = calDate;
    return TAnySensorInfo::from(a);
}

// The serial is a plain number, unlike the analog sensitivity: 41000 is shown as "41000".
TAnySensorInfo Digital(const char* model, uint32_t serial, TClockDate calDate) {
    TDigitalSensorInfo d;
    setTextField(d.SensorModel, QString::fromLatin1(model));
    d.SensorSerial = serial;
    d.SensorCalDate = calDate;
    return TAnySensorInfo::from(d);
}

// Type and sensor are passed separately and nothing here checks that they agree, so the caller
// must pair stAnalog with Analog() and a digital type with Digital().
TCompareInfo Record(uint16_t refType, TAnySensorInfo ref, uint16_t dutType, TAnySensorInfo dut) {
    TCompareInfo c;
    // Seconds, minutes and hours come first, and day, month and year last; the fourth value does
    // not appear in the text, which reads 2024-06-03 08:04:05.
    c.BeginCompare = TClockDateTime{5, 4, 8, 1, 3, 6, 2024};
    c.EndCompare = TClockDateTime{0, 0, 0, 5, 7, 6, 2024};
    // Totals are in thousandths as well: these two show as "1000" and "980".
    c.RefTotal = 1000000;
    c.DutTotal = 980000;
    c.RefType = refType;
    c.DutType = dutType;
    c.RefSensor = ref;
    c.DutSensor = dut;
    // Computed last, because a later change to a covered field would make ComparisonTexts refuse
    // the record.
    c.CRC = c.computeCRC();
    return c;
}

} // namespace

// The difference is divided by the second total: 1000 against 3000 gives 2000 / 3000 = 66.7, while
// 3000 against 1000 gives 2000 / 1000 = 200.0. A zero on either side gives "--" instead of a
// division.
TEST(Comparison, ResultIsTheAbsoluteDeviationWithOneDecimal) {
    const struct { uint32_t ref, dut; const char* result; } cases[] = {
        {1000000, 980000, "2.0"}, {980000, 1000000, "2.0"}, {0, 980000, "--"},  {980000, 0, "--"},
        {0, 0, "--"},             {1000, 1000, "0.0"},      {1000, 3000, "66.7"}, {3000, 1000, "200.0"},
        {1000, 1006, "0.6"},      {4294967295u, 1, "429497000000.0"}, // six significant digits first
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComparisonResultText(c.ref, c.dut), QString::fromLatin1(c.result)) << c.ref << " " << c.dut;
}

// Trailing zeros of the fraction are dropped, and so is the point when nothing follows it: 8630
// gives "8.63" and 5000 gives "5". The last row is the largest 32-bit value.
TEST(Comparison, NumbersAndDatesHaveFixedForms) {
    const struct { uint32_t thousandths; const char* text; } numbers[] = {
        {123456, "123.456"}, {5000, "5"}, {0, "0"}, {1, "0.001"}, {8630, "8.63"}, {4294967295u, "4294967.295"},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(ThousandthsText(n.thousandths), QString::fromLatin1(n.text));
    EXPECT_EQ(ClockDateTimeText({5, 4, 8, 1, 3, 6, 2024}), "2024-06-03 08:04:05");
    EXPECT_EQ(ClockDateTimeText({0, 0, 0, 1, 3, 6, 2024}), "2024-06-03") << "time left out at midnight";
    // A plain date is written year first, the reverse of the day, month, year order inside
    // TClockDateTime.
    EXPECT_EQ(ClockDateText({2023, 3, 14}), "2023-03-14");
}

// The sensor type decides which fields are filled; those of the other kind must stay empty, which
// is why both the filled and the empty ones are checked.
TEST(Comparison, EachSideShowsTheFieldsOfItsKind) {
    const auto texts = ComparisonTexts(Record(stAnalog, Analog("CMP10", 8630, {2022, 11, 2}), stSmart0,
                                              Digital("SR30-D1", 41000, {2023, 3, 14})));
    // Must be fatal, since the lines below dereference the result.
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->Begin, "2024-06-03 08:04:05");
    EXPECT_EQ(texts->End, "2024-06-07");
    EXPECT_TRUE(texts->Reference.Analog);
    EXPECT_EQ(texts->Reference.Model, "CMP10");
    EXPECT_EQ(texts->Reference.Sensitivity, "8.63");
    EXPECT_EQ(texts->Reference.AnalogCalDate, "2022-11-02");
    EXPECT_EQ(texts->Reference.Serial, "");
    EXPECT_EQ(texts->Reference.DigitalCalDate, "");
    EXPECT_FALSE(texts->Compared.Analog);
    EXPECT_EQ(texts->Compared.Serial, "41000");
    EXPECT_EQ(texts->Compared.DigitalCalDate, "2023-03-14");
    EXPECT_EQ(texts->Compared.Sensitivity, "");
    EXPECT_EQ(texts->TotalReference, "1000");
    EXPECT_EQ(texts->TotalCompared, "980");
    EXPECT_EQ(texts->Result, "2.0");

    // A label is padded with dots to 33 characters, then a tab and the value follow. The percent
    // sign is added by the report and is not part of Result.
    EXPECT_EQ(ComparisonReportLines(*texts),
              (QStringList{
                  "Start of compare.................\t2024-06-03 08:04:05",
                  "End of compare...................\t2024-06-07",
                  "Reference sensor model...........\tCMP10",
                  "Reference sensor sensitivity.....\t8.63",
                  "Analog input calibration date....\t2022-11-02",
                  "Compared sensor model............\tSR30-D1",
                  "Compared sensor serial...........\t41000",
                  "Compared sensor calibration date.\t2023-03-14",
                  "Accumulated Wh/m2 reference......\t1000",
                  "Accumulated Wh/m2 compared.......\t980",
                  "Error of compared vs reference...\t2.0%",
                  "-------------------------------------------------------",
              }));
}

// The mirror case of the test above: the serial labels now belong to the reference and the
// sensitivity labels to the compared sensor. stTemperature is shown with the digital fields.
TEST(Comparison, DigitalReferenceAndAnalogComparedUseTheirLabels) {
    TCompareInfo record = Record(stTemperature, Digital("ABCDEFGHIJKLMNOPQRSTUVWX", 7, {2020, 1, 31}), stAnalog,
                                 Analog("LP02", 15000, {2021, 2, 28}));
    record.RefTotal = 0;
    // Record() computed the CRC for the old total, so it has to be renewed or no texts would be
    // returned.
    record.CRC = record.computeCRC();
    const auto texts = ComparisonTexts(record);
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->Reference.Model, "ABCDEFGHIJKLMNOPQRSTUVWX") << "24 bytes without a zero, shown whole";
    const QStringList lines = ComparisonReportLines(*texts);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[3], "Reference sensor serial..........\t7");
    EXPECT_EQ(lines[4], "Reference sensor calibration date\t2020-01-31");
    EXPECT_EQ(lines[6], "Compared sensor sensitivity......\t15");
    EXPECT_EQ(lines[7], "Analog input calibration date....\t2021-02-28");
    // The zero reference total gives "--", and the report still appends its percent sign.
    EXPECT_EQ(lines[10], "Error of compared vs reference...\t--%");
}

// Both ways of breaking the match are tried: first the stored CRC is altered, then the data it
// covers.
TEST(Comparison, ARecordFailingItsCrcIsNotShown) {
    TCompareInfo record = Record(stAnalog, Analog("A", 1, {2022, 1, 1}), stAnalog, Analog("B", 1, {2022, 1, 1}));
    record.CRC ^= 1;
    EXPECT_FALSE(ComparisonTexts(record));
    // The second XOR restores the right CRC, so the next refusal can only come from the changed
    // total.
    record.CRC ^= 1;
    record.RefTotal += 1; // the CRC covers the totals
    EXPECT_FALSE(ComparisonTexts(record));
}

// Default-constructed texts have Analog false on both sides, hence the serial labels. The report
// keeps its twelve lines, and the error line is left with the bare percent sign.
TEST(Comparison, ReportBeforeAnyComparisonHasEmptyValuesAndDigitalLabels) {
    const QStringList lines = ComparisonReportLines(TComparisonTexts{});
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[3], "Reference sensor serial..........\t");
    EXPECT_EQ(lines[6], "Compared sensor serial...........\t");
    EXPECT_EQ(lines[10], "Error of compared vs reference...\t%");
}

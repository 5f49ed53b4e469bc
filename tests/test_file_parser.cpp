/*
 * Builds registrations in memory, runs them through TParser::DecodeBytes and checks the series and
 * warnings that come out. A record's channel follows from its position and the header's mask: with
 * n active channels, record i belongs to step i / n and channel i % n in channel order. Sensor
 * values are stored in hundredths and read back in units, while pulse counts are kept as they are.
 * Records that fill no whole step, or that have no channel, are dropped with a warning and not an
 * exception. A further DecodeBytes on the same parser replaces both series and warnings.
 */
#include "FileParser.h"
#include "RegistrationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// The warning text in IncompleteLastStepKeepsCompleteStepsAndWarns and the step times in
// StepTimesAndValueByChannel spell out this same moment, so they must change together.
const TClockDateTime Start = Clock(2026, 12, 16, 10, 0, 0);

// Two channels and four records make two steps: Smart0 and Pulse of step 0, then Smart0 and Pulse
// of step 1.
TEST(FileParser, MaskSmart0AndPulseAlternatesRecordsByPosition) {
    TParser parser;
    parser.DecodeBytes(TRegistrations{Registration(
        smSmart0 | smPulse, Start, 60, {Rec(1, 2, 3), Pulse(10), Rec(4, 5, 6), Pulse(20)})});

    ASSERT_EQ(parser.MeasurementSeries().size(), 1u);
    const TMeasurementSerie& s = parser.MeasurementSeries()[0];
    EXPECT_EQ(s.ActiveChannelCount(), 2);
    EXPECT_TRUE(s.ActiveChannels(stSmart0));
    EXPECT_TRUE(s.ActiveChannels(stPulse));
    EXPECT_FALSE(s.ActiveChannels(stSmart1));
    ASSERT_EQ(s.Samples().size(), 4u);
    EXPECT_EQ(s.StepCount(), 2u);

    // Index 3 is 1 * 2 + 1, so this is step 1 of the second channel. A pulse count is not divided
    // by 100, and Avg gives 20.0 for a raw 20.
    const TSample third = s.Samples()[3];
    EXPECT_EQ(third.SensorType(), stPulse);
    EXPECT_EQ(third.SampleNumber(), 1);
    EXPECT_EQ(third.Avg(), 20.0);
    EXPECT_EQ(third.PulseSample().Integral, 20u);

    // Index 2 is step 1 of the first channel. Rec takes minimum, maximum and average in that
    // order, and the raw 6 stays readable through Sample() beside the converted 0.06.
    const TSample second = s.Samples()[2];
    EXPECT_EQ(second.SensorType(), stSmart0);
    EXPECT_EQ(second.SampleNumber(), 1);
    EXPECT_DOUBLE_EQ(second.Min(), 0.04);
    EXPECT_DOUBLE_EQ(second.Max(), 0.05);
    EXPECT_DOUBLE_EQ(second.Avg(), 0.06);
    EXPECT_EQ(second.Sample().AvgValue, 6);
    EXPECT_TRUE(parser.Warnings().isEmpty());
}

// Were the bit counted as a channel, the two records would form one step of two channels. They
// have to form two steps of Smart0 instead.
TEST(FileParser, SmartAllBitInHighByteIsNoChannel) {
    TParser parser;
    parser.DecodeBytes(
        TRegistrations{Registration(smSmart0 | smSmartAll, Start, 60, {Rec(1, 1, 1), Rec(2, 2, 2)})});
    const TMeasurementSerie& s = parser.MeasurementSeries()[0];
    EXPECT_EQ(s.ActiveChannelCount(), 1);
    EXPECT_EQ(s.ChannelOrder(), std::vector<TSensorType>{stSmart0});
    EXPECT_EQ(s.StepCount(), 2u);
    EXPECT_EQ(s.Samples()[1].SensorType(), stSmart0);
    EXPECT_EQ(s.Samples()[1].SampleNumber(), 1);
}

// A raw value in hundredths and the value in units it must become.
struct ValueCase {
    int32_t raw;
    double expected;
};

class FileParserValues : public testing::TestWithParam<ValueCase> {};

// The value goes into one field of each record and zero into the other two, so reading the wrong
// field shows up in the nonzero cases.
TEST_P(FileParserValues, HundredthsBecomeUnitsForEveryStatistic) {
    const ValueCase c = GetParam();
    TParser parser;
    parser.DecodeBytes(TRegistrations{Registration(
        smAnalog, Start, 60, {Rec(c.raw, 0, 0), Rec(0, c.raw, 0), Rec(0, 0, c.raw)})});
    const TSampleList& samples = parser.MeasurementSeries()[0].Samples();
    EXPECT_DOUBLE_EQ(samples[0].Min(), c.expected);
    EXPECT_DOUBLE_EQ(samples[1].Max(), c.expected);
    EXPECT_DOUBLE_EQ(samples[2].Avg(), c.expected);
}

// -250 must give -2.5, where integer division would give -2. The two ends of the int32_t range
// check that the conversion neither overflows nor loses digits.
INSTANTIATE_TEST_SUITE_P(Table, FileParserValues,
                         testing::Values(ValueCase{-250, -2.5}, ValueCase{123456, 1234.56},
                                         ValueCase{0, 0.0}, ValueCase{INT32_MIN, -21474836.48},
                                         ValueCase{INT32_MAX, 21474836.47}));

TEST(FileParser, PulseCountWithTopBitSetStaysPositive) {
    // Read as a signed number this would be negative. A double has 53 significant bits, so the
    // added 1 is rounded away and exactly 2^63 is expected.
    const uint64_t count = (uint64_t{1} << 63) + 1;
    TParser parser;
    parser.DecodeBytes(TRegistrations{Registration(smPulse, Start, 60, {Pulse(count)})});
    const TSample s = parser.MeasurementSeries()[0].Samples()[0];
    EXPECT_EQ(s.Min(), 9.223372036854775808e18);
    EXPECT_EQ(s.Max(), 9.223372036854775808e18);
    EXPECT_EQ(s.Avg(), 9.223372036854775808e18);
}

TEST(FileParser, IncompleteLastStepKeepsCompleteStepsAndWarns) {
    // Three channels, seven records: steps 0 and 1 are whole, one record of step 2.
    std::vector<TSampleData> records;
    // Record i holds i in all three fields, so a sample's value also shows which record it came
    // from.
    for (int i = 0; i < 7; ++i)
        records.push_back(Rec(i, i, i));
    TRegistrations raw{Registration(smSmart0 | smTemperature | smAnalog, Start, 60, records),
                       Registration(smSmart1, Start, 60, {Rec(9, 9, 9)})};
    TParser parser;
    ASSERT_NO_THROW(parser.DecodeBytes(raw));

    ASSERT_EQ(parser.MeasurementSeries().size(), 2u) << "the next registration is kept too";
    const TMeasurementSerie& s = parser.MeasurementSeries()[0];
    EXPECT_EQ(s.Samples().size(), 6u);
    EXPECT_EQ(s.StepCount(), 2u);
    // Index 5 is 1 * 3 + 2, the analog channel of step 1, and record 5 reads as 0.05. Record 6,
    // the start of step 2, is gone.
    EXPECT_EQ(s.Samples()[5].SensorType(), stAnalog);
    EXPECT_DOUBLE_EQ(s.Samples()[5].Avg(), 0.05);
    EXPECT_EQ(parser.MeasurementSeries()[1].Samples().size(), 1u);

    // The second registration is whole and adds no warning. The text counts registrations from 1
    // and says how many of the step's channels arrived.
    ASSERT_EQ(parser.Warnings().size(), 1);
    const QString w = parser.Warnings()[0];
    EXPECT_TRUE(w.contains("Registration 1")) << w.toStdString();
    EXPECT_TRUE(w.contains("2026-12-16 10:00:00")) << w.toStdString();
    EXPECT_TRUE(w.contains("incomplete")) << w.toStdString();
    EXPECT_TRUE(w.contains("1 of 3")) << w.toStdString();
}

// The channel count comes from the mask in the header and not from the records, so it is 1 even
// with no samples. An empty registration is not an incomplete one and gives no warning.
TEST(FileParser, RegistrationWithoutSamplesKeepsItsHeader) {
    TRegistration r = Registration(smTemperature, Start, 300);
    SetText(r.Header.SensorInfo.Temperature.SensorModel, "PT100");
    TParser parser;
    parser.DecodeBytes(TRegistrations{r});
    const TMeasurementSerie& s = parser.MeasurementSeries()[0];
    EXPECT_EQ(s.Header(), r.Header);
    EXPECT_TRUE(s.Samples().empty());
    EXPECT_EQ(s.StepCount(), 0u);
    EXPECT_EQ(s.ActiveChannelCount(), 1);
    EXPECT_TRUE(parser.Warnings().isEmpty());
}

// smSmartAll alone yields no channel, so a step would be zero records long and the records cannot
// be dealt out to steps.
TEST(FileParser, RecordsWithoutAnyChannelAreSkippedWithAWarning) {
    TParser parser;
    parser.DecodeBytes(TRegistrations{Registration(smSmartAll, Start, 60, {Rec(1, 1, 1), Rec(2, 2, 2)})});
    const TMeasurementSerie& s = parser.MeasurementSeries()[0];
    EXPECT_EQ(s.ActiveChannelCount(), 0);
    EXPECT_TRUE(s.Samples().empty());
    EXPECT_EQ(s.StepCount(), 0u);
    ASSERT_EQ(parser.Warnings().size(), 1);
    EXPECT_TRUE(parser.Warnings()[0].contains("2 sample records were skipped"))
        << parser.Warnings()[0].toStdString();
}

TEST(FileParser, SecondDecodeReplacesSeriesAndWarnings) {
    TParser parser;
    // One record for two channels is an incomplete step and gives the single warning. The empty
    // second registration gives none.
    parser.DecodeBytes(TRegistrations{Registration(smSmart0 | smSmart1, Start, 60, {Rec(1, 1, 1)}),
                                      Registration(smSmart0, Start, 60)});
    ASSERT_EQ(parser.Warnings().size(), 1);
    parser.DecodeBytes(TRegistrations{Registration(smPulse, Start, 10, {Pulse(7)})});
    ASSERT_EQ(parser.MeasurementSeries().size(), 1u);
    EXPECT_EQ(parser.MeasurementSeries()[0].Header().Interval, 10);
    EXPECT_EQ(parser.MeasurementSeries()[0].Samples()[0].Avg(), 7.0);
    EXPECT_TRUE(parser.Warnings().isEmpty());
}

TEST(FileParser, MovingTheDownloadInDecodesTheSame) {
    // Three records on two channels leave one over, so the comparison covers the dropped record
    // and its warning too.
    TRegistrations raw{Registration(smSmart2 | smAnalog, Start, 60,
                                    {Rec(1, 2, 3), Rec(4, 5, 6), Rec(7, 8, 9)})};
    TParser copied, moved;
    copied.DecodeBytes(raw);
    // Passes a temporary copy, so raw itself is left as it was.
    moved.DecodeBytes(TRegistrations(raw));
    const auto& a = copied.MeasurementSeries()[0].Samples();
    const auto& b = moved.MeasurementSeries()[0].Samples();
    EXPECT_EQ(a.Records(), b.Records());
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(copied.Warnings(), moved.Warnings());
}

TEST(FileParser, StepTimesAndValueByChannel) {
    TParser parser;
    parser.DecodeBytes(TRegistrations{Registration(
        smSmart0 | smPulse, Start, 90, {Rec(1, 1, 1), Pulse(5), Rec(2, 2, 2), Pulse(6)})});
    const TMeasurementSerie& s = parser.MeasurementSeries()[0];
    const TDateTime begin = EncodeDateTime(2026, 12, 16, 10, 0, 0, 0);
    // Times are counted in days, which is why seconds are divided by 86400. The tolerance of 1e-9
    // day is about 0.09 ms.
    EXPECT_NEAR(s.StartDateTime(), begin, 1e-9);
    EXPECT_NEAR(s.StepStart(1), begin + 90.0 / 86400, 1e-9);
    EXPECT_NEAR(s.StepEnd(1), begin + 180.0 / 86400, 1e-9);
    EXPECT_EQ(s.Value(stPulse, 1).Avg(), 6.0);
    EXPECT_DOUBLE_EQ(s.Value(stSmart0, 1).Avg(), 0.02);
    // Analog is not in the mask, step 2 lies past steps 0 and 1, and index 4 lies past the four
    // samples. All three must throw and not return some other sample.
    EXPECT_THROW(s.Value(stAnalog, 0), ERangeError);
    EXPECT_THROW(s.Value(stPulse, 2), ERangeError);
    EXPECT_THROW(s.Samples().at(4), ERangeError);
}

} // namespace

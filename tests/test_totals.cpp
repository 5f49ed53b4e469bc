// Totals per hour, day and month against hand-made registrations: every expected
// value below is worked out by hand from the fixture (average x seconds / time
// base), never taken from the code under test.
#include "RegistrationFixtures.h"
#include "ScopedTimeZone.h"
#include "Totals.h"

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

constexpr double W = 100; // hundredths per W/m2 in a record

// One channel whose every step has the average Levels[n] (W/m2), min and max around it.
TRegistration Levels(TSensorType channel, TClockDateTime start, uint16_t interval,
                     const std::vector<double>& levels, const char* integralUnit = "Wh/m2",
                     uint16_t timebase = 3600) {
    // One channel is recorded, so each record is a whole step and levels.size() is the number of
    // steps.
    std::vector<TSampleData> records;
    for (double level : levels) {
        // Rounding goes to the nearest hundredth for negative levels too: -2.5 becomes -250. A
        // plain cast would cut off a product that lands just under a whole number.
        const auto avg = int32_t(std::lround(level * W));
        // Pulse takes the count itself, not hundredths. Levels for stPulse have to be whole and
        // not negative, because the cast to an unsigned type drops fractions and cannot hold a
        // minus.
        records.push_back(channel == stPulse ? Pulse(uint64_t(level))
                                             : Rec(avg - 10, avg + 10, avg));
    }
    // The channel's number is also its bit in the mask, and the same number indexes UnitInfo
    // below.
    TRegistration r = Registration(uint16_t(1u << channel), start, interval, std::move(records));
    SetText(r.Header.UnitInfo[channel].NormalUnit, "W/m2");
    SetText(r.Header.UnitInfo[channel].IntegralUnit, integralUnit);
    r.Header.UnitInfo[channel].IntTimebase = timebase;
    return r;
}

std::vector<double> Repeat(double level, size_t count) {
    return std::vector<double>(count, level);
}

// The totals of the registrations, decoded.
TTotals Totals(const TRegistrations& raw, TTotalsPeriod per) {
    // The parser is destroyed on return while the totals live on in the test, so the result may
    // not refer to anything inside the parser.
    TParser parser;
    parser.DecodeBytes(raw);
    return ComputeTotals(parser, per);
}

// Period is a borrowed pointer: its text has to outlive the call to ExpectRows. Share is the
// covered part of the period, 0.75 for 18 hours of a day, and it exceeds 1 where registrations
// overlap.
struct TExpectedRow {
    const char* Period;
    double Total;
    double Share;
};

// Compares one column of every row, in order. The fatal assertion on the row count leaves only
// this helper, not the calling test; it keeps the loop from indexing rows that do not exist.
void ExpectRows(const TTotals& t, size_t column, const std::vector<TExpectedRow>& want,
                const char* what) {
    ASSERT_EQ(t.Rows.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(TotalsPeriodLabel(t.Per, t.Rows[i].Start), want[i].Period)
            << what << " row " << i;
        // The tolerance grows with the expected total, 2.4e-5 for 24000, and never falls below
        // 1e-9, so an expected total near zero still has some room.
        EXPECT_NEAR(t.Rows[i].Cells[column].Total, want[i].Total,
                    1e-9 * std::max(1.0, std::abs(want[i].Total)))
            << what << " " << want[i].Period;
        EXPECT_NEAR(t.Rows[i].Share(column), want[i].Share, 1e-12) << what << " " << want[i].Period;
    }
}

// The sum is 1000 W/m2 x 86400 s / 3600 s = 24000 Wh/m2. The same data is then totalled per hour
// and per month, which changes the rows and shares but not the overall sum.
TEST(Totals, AConstantKilowattPerSquareMetreForADayIsTwentyFourKilowattHours) {
    // 1440 one-minute steps of 1000 W/m2 from midnight, time base 3600 s.
    const TRegistrations raw{Levels(stAnalog, Clock(2026, 3, 1, 0, 0, 0), 60, Repeat(1000, 1440))};

    const TTotals day = Totals(raw, TTotalsPeriod::Day);
    ASSERT_EQ(day.Columns.size(), 1u);
    EXPECT_EQ(day.Columns[0].Channel, stAnalog);
    EXPECT_EQ(TotalsColumnHeading(day.Columns[0]), "Analog sensor (Wh/m2)");
    ExpectRows(day, 0, {{"2026-03-01", 24000, 1.0}}, "per day");

    std::vector<TExpectedRow> hours;
    // The rows below keep only character pointers, so the strings need an owner that outlives
    // them. All 24 are built before any c_str() is taken: a vector that is still growing may move
    // its strings and leave earlier pointers dangling.
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> l;
        for (int h = 0; h < 24; ++h)
            l.push_back(QString::asprintf("2026-03-01 %02d:00", h).toStdString());
        return l;
    }();
    for (int h = 0; h < 24; ++h)
        hours.push_back({labels[size_t(h)].c_str(), 1000, 1.0});
    ExpectRows(Totals(raw, TTotalsPeriod::Hour), 0, hours, "per hour");

    // March has 31 days: one day of data is a 31st of it, and the sum is not scaled up.
    ExpectRows(Totals(raw, TTotalsPeriod::Month), 0, {{"2026-03", 24000, 1.0 / 31}}, "per month");
}

TEST(Totals, ADayWithASixHourGapSaysSoAndKeepsItsTrueSum) {
    // 00:00-06:00 at 500 W/m2, nothing from 06:00 to 12:00, 12:00-24:00 at 1000 W/m2,
    // in ten-minute steps: 3000 + 12000 Wh/m2 over 18 of 24 hours.
    const TRegistrations raw{Levels(stSmart0, Clock(2026, 6, 21, 0, 0, 0), 600, Repeat(500, 36)),
                             Levels(stSmart0, Clock(2026, 6, 21, 12, 0, 0), 600, Repeat(1000, 72))};
    const TTotals t = Totals(raw, TTotalsPeriod::Day);
    ExpectRows(t, 0, {{"2026-06-21", 15000, 0.75}}, "per day");
    // A gap inside a day raises no note, since the day does have a row; its share of 0.75 is what
    // shows the missing six hours.
    EXPECT_TRUE(t.Notes.isEmpty()) << t.Notes.join('\n').toStdString();

    // Per hour the gap has no rows, and the notes say which hours had nothing.
    const TTotals hours = Totals(raw, TTotalsPeriod::Hour);
    ASSERT_EQ(hours.Rows.size(), 18u);
    // Periods without data get no row, so an index is not an hour: row 5 is 05:00 and row 6 is
    // already 12:00.
    EXPECT_EQ(TotalsPeriodLabel(TTotalsPeriod::Hour, hours.Rows[5].Start), "2026-06-21 05:00");
    EXPECT_EQ(TotalsPeriodLabel(TTotalsPeriod::Hour, hours.Rows[6].Start), "2026-06-21 12:00");
    // The note names the first and the last empty hour by their starts. 11:00 is therefore the
    // last hour without data, and the gap itself ends at 12:00.
    EXPECT_EQ(hours.Notes,
              QStringList{"No data for 2026-06-21 06:00 to 2026-06-21 11:00 (6 hours)."});
}

// Each period gets average x its own seconds of the step / time base. The four-hour step from
// 10:15 puts 2700 s into the first hour, 360 x 2700 / 3600 = 270, and 900 s into the last, which
// gives 90. The parts have to add up to the undivided step: 270 + 3 x 360 + 90 = 1440.
TEST(Totals, AStepAcrossABoundaryIsSplitInProportionToItsSeconds) {
    // Shares are taken of each period's real length. The same 1800 s is divided by 31 days for
    // January and by 28 for February, so equal totals have unequal shares.
    const struct {
        const char* what;
        TRegistration registration;
        TTotalsPeriod per;
        std::vector<TExpectedRow> rows;
    } cases[] = {
        // 23:50-00:10 at 600 W/m2 (ten minutes each side), then 00:10-00:30 at 300 W/m2.
        {"midnight",
         Levels(stAnalog, Clock(2026, 3, 1, 23, 50, 0), 1200, {600, 300}),
         TTotalsPeriod::Day,
         {{"2026-03-01", 100, 600.0 / 86400}, {"2026-03-02", 100 + 100, 1800.0 / 86400}}},
        // 31 January 23:30 to 1 February 00:30 at 200 W/m2: half an hour in each month.
        {"month end",
         Levels(stAnalog, Clock(2026, 1, 31, 23, 30, 0), 3600, {200}),
         TTotalsPeriod::Month,
         {{"2026-01", 100, 1800.0 / (31 * 86400)}, {"2026-02", 100, 1800.0 / (28 * 86400)}}},
        // One step of four hours from 10:15 over five clock hours.
        {"hours",
         Levels(stAnalog, Clock(2026, 3, 1, 10, 15, 0), 14400, {360}),
         TTotalsPeriod::Hour,
         {{"2026-03-01 10:00", 270, 0.75},
          {"2026-03-01 11:00", 360, 1},
          {"2026-03-01 12:00", 360, 1},
          {"2026-03-01 13:00", 360, 1},
          {"2026-03-01 14:00", 90, 0.25}}},
        // The year's end: 31 December 2025 22:00 to 1 January 2026 02:00 at 100 W/m2.
        {"year end",
         Levels(stAnalog, Clock(2025, 12, 31, 22, 0, 0), 14400, {100}),
         TTotalsPeriod::Month,
         {{"2025-12", 200, 7200.0 / (31 * 86400)}, {"2026-01", 200, 7200.0 / (31 * 86400)}}},
    };
    for (const auto& c : cases)
        ExpectRows(Totals({c.registration}, c.per), 0, c.rows, c.what);
}

TEST(Totals, FebruaryOfALeapYearHasTwentyNineDays) {
    // Twelve-hour steps of 100 W/m2 from 1 February, one step past the month's end:
    // February is 29 x 24 x 100 Wh/m2 in 2024 and 28 x 24 x 100 in 2025.
    for (const auto& [year, days] : {std::pair{2024, 29}, std::pair{2025, 28}}) {
        // Two steps a day fill February, and the extra one covers 1 March from 00:00 to 12:00: 100
        // x 12 = 1200 Wh/m2, half a day out of 31.
        const TRegistrations raw{
            Levels(stSmart1, Clock(year, 2, 1, 0, 0, 0), 43200, Repeat(100, size_t(2 * days + 1)))};
        const TTotals months = Totals(raw, TTotalsPeriod::Month);
        const QString feb = QString::asprintf("%d-02", year),
                      mar = QString::asprintf("%d-03", year);
        // Each toLatin1() makes a temporary that lives until the end of this whole statement, long
        // enough for the call. Storing the expected rows in a variable first would leave their
        // Period pointers dangling.
        ExpectRows(months, 0,
                   {{feb.toLatin1().constData(), 100.0 * 24 * days, 1.0},
                    {mar.toLatin1().constData(), 1200, 0.5 / 31}},
                   feb.toLatin1().constData());
        const TTotals daily = Totals(raw, TTotalsPeriod::Day);
        // One row for each day of February and one for 1 March. The count is asserted before rows
        // 27 and 28 are read.
        ASSERT_EQ(daily.Rows.size(), size_t(days + 1)) << year;
        EXPECT_EQ(TotalsPeriodLabel(TTotalsPeriod::Day, daily.Rows[27].Start),
                  QString::asprintf("%d-02-28", year));
        // Row 28 is the 29th day from 1 February: 29 February in 2024, but already 1 March in
        // 2025.
        EXPECT_EQ(TotalsPeriodLabel(TTotalsPeriod::Day, daily.Rows[28].Start),
                  days == 29 ? QString("2024-02-29") : QString("2025-03-01"));
    }
}

TEST(Totals, SeveralRegistrationsInOnePeriodAddUpWhateverTheirOrder) {
    // 08:00-10:00: analog 1000 W/m2 and smart sensor 1 at 500 W/m2 (hourly steps);
    // 14:00-15:00: the analog sensor alone at 200 W/m2.
    TRegistration morning =
        Registration(smSmart0 | smAnalog, Clock(2026, 5, 4, 8, 0, 0), 3600,
                     {Rec(0, 0, 50000), Rec(0, 0, 100000), Rec(0, 0, 50000), Rec(0, 0, 100000)});
    // Both channels need a unit and a time base of their own, as a channel lacking either is left
    // out of the totals and its column would be missing.
    for (TSensorType k : {stSmart0, stAnalog}) {
        SetText(morning.Header.UnitInfo[k].IntegralUnit, "Wh/m2");
        morning.Header.UnitInfo[k].IntTimebase = 3600;
    }
    const TRegistration afternoon = Levels(stAnalog, Clock(2026, 5, 4, 14, 0, 0), 3600, {200});

    // In the second order the analog sensor is met first, yet smart sensor 1 still has to be
    // column 0: columns follow the channels, not the order of the registrations. The analog total
    // is 2 x 1000 + 200 = 2200 in both.
    for (const TRegistrations& raw :
         {TRegistrations{morning, afternoon}, TRegistrations{afternoon, morning}}) {
        const TTotals t = Totals(raw, TTotalsPeriod::Day);
        ASSERT_EQ(t.Columns.size(), 2u);
        EXPECT_EQ(t.Columns[0].Channel, stSmart0);
        EXPECT_EQ(t.Columns[1].Channel, stAnalog);
        ExpectRows(t, 0, {{"2026-05-04", 1000, 2.0 / 24}}, "smart sensor 1");
        ExpectRows(t, 1, {{"2026-05-04", 2200, 3.0 / 24}}, "analog sensor");
        // An hour where only the analog sensor recorded: smart sensor 1 has no data there.
        const TTotals hours = Totals(raw, TTotalsPeriod::Hour);
        ASSERT_EQ(hours.Rows.size(), 3u);
        // Every row has a cell for every column, even where the channel recorded nothing. Row 2 is
        // 14:00, after 08:00 and 09:00; HasData() tells its empty cell from a measured total of
        // zero.
        EXPECT_FALSE(hours.Rows[2].Cells[0].HasData());
        EXPECT_EQ(hours.Rows[2].Share(0), 0.0);
        EXPECT_NEAR(hours.Rows[2].Cells[1].Total, 200, 1e-9);
    }
}

// The fixture gives the pulse channel no unit and a time base of 0, which would exclude a sensor
// channel. Pulses need neither: a step's count is divided only by the part of the step that falls
// in each period, so 10 pulses with 1800 of 3600 s before midnight give 5.
TEST(Totals, PulseCountsAreSummedNotMultipliedByTheStep) {
    // Hourly steps from 23:30 with 10, 20 and 30 pulses: the first step is shared
    // half and half between the days, the others lie in the second day.
    const TRegistrations raw{
        Levels(stPulse, Clock(2026, 3, 1, 23, 30, 0), 3600, {10, 20, 30}, "", 0)};
    const TTotals t = Totals(raw, TTotalsPeriod::Day);
    ASSERT_EQ(t.Columns.size(), 1u);
    EXPECT_EQ(TotalsColumnHeading(t.Columns[0]), "Pulse input (pulses)");
    // The second day is covered for 1800 + 3600 + 3600 = 9000 s.
    ExpectRows(t, 0,
               {{"2026-03-01", 5, 1800.0 / 86400}, {"2026-03-02", 5 + 20 + 30, 9000.0 / 86400}},
               "pulses");
}

TEST(Totals, NegativeAveragesAreIntegratedAsMeasured) {
    // Twelve hours of night at -2.5 W/m2, twelve of day at 500 W/m2.
    std::vector<double> levels = Repeat(-2.5, 12);
    // resize keeps the twelve night values and appends twelve of 500, which makes 24 hourly steps.
    levels.resize(24, 500);
    const TRegistrations raw{Levels(stAnalog, Clock(2026, 3, 1, 0, 0, 0), 3600, levels)};
    // -2.5 x 12 = -30 is taken off the day's 6000. Cutting negative averages to zero would give
    // 6000 instead of 5970.
    ExpectRows(Totals(raw, TTotalsPeriod::Day), 0, {{"2026-03-01", -30 + 6000, 1}}, "night offset");
}

// The measured sum is the same in every case, 10 W/m2 x 3600 s = 36000, and only the divisor
// changes: 36000 / 60 = 600, 36000 / 1 = 36000. The last case uses the largest value a uint16_t
// time base can hold.
TEST(Totals, TheTimeBaseMakesTheIntegralUnit) {
    // One hour of 10 W/m2 in minute steps.
    const struct {
        const char* unit;
        uint16_t timebase;
        double total;
    } cases[] = {{"Wh/m2", 3600, 10},
                 {"Wmin/m2", 60, 600},
                 {"J/m2", 1, 36000},
                 {"Wmax/m2", 65535, 36000.0 / 65535}};
    for (const auto& c : cases) {
        const TTotals t = Totals(
            {Levels(stSmart2, Clock(2026, 3, 1, 5, 0, 0), 60, Repeat(10, 60), c.unit, c.timebase)},
            TTotalsPeriod::Day);
        ASSERT_EQ(t.Columns.size(), 1u) << c.unit;
        EXPECT_EQ(t.Columns[0].Unit, c.unit);
        ExpectRows(t, 0, {{"2026-03-01", c.total, 1.0 / 24}}, c.unit);
    }
}

// A unit made of blanks counts as none. The note is worded by extent: one text when the channel
// lacks a unit or time base throughout, another with the numbers, 1 of 3, when only some
// registrations do. In that last case the other two still give the channel a column.
TEST(Totals, ChannelsWithoutAnIntegralUnitOrTimeBaseAreLeftOutAndNamed) {
    const TClockDateTime start = Clock(2026, 3, 1, 0, 0, 0);
    const struct {
        const char* what;
        TRegistrations raw;
        const char* note;
    } cases[] = {
        {"no unit",
         {Levels(stSmart1, start, 60, {1}, "", 3600)},
         "Smart sensor 2 has no integral unit or no time base in its header; it is left out of the "
         "totals."},
        {"blank unit",
         {Levels(stSmart1, start, 60, {1}, "   ", 3600)},
         "Smart sensor 2 has no integral unit or no time base in its header; it is left out of the "
         "totals."},
        {"no time base",
         {Levels(stTemperature, start, 60, {1}, "Kh", 0)},
         "Temperature sensor has no integral unit or no time base in its header; it is left out of "
         "the "
         "totals."},
        {"one of three",
         {Levels(stAnalog, start, 60, {1}),
          Levels(stAnalog, Clock(2026, 3, 2, 0, 0, 0), 60, {1}, ""),
          Levels(stAnalog, Clock(2026, 3, 3, 0, 0, 0), 60, {1})},
         "Analog sensor has no integral unit or no time base in 1 of its 3 registrations; those "
         "are left out "
         "of the totals."},
    };
    for (const auto& c : cases) {
        const TTotals t = Totals(c.raw, TTotalsPeriod::Day);
        // The list may hold further notes, such as the one on a day without data, so the test
        // looks for the note instead of comparing the whole list.
        EXPECT_TRUE(t.Notes.contains(c.note)) << c.what << ": " << t.Notes.join('\n').toStdString();
        // In the first three cases the only registration is left out and its channel is not
        // stAnalog, so a column for it would fail here.
        for (const TTotalsColumn& column : t.Columns)
            EXPECT_EQ(column.Channel, stAnalog) << c.what;
    }
    // The registration of 2 March gave no unit: that day has no row.
    const TTotals partial = Totals(cases[3].raw, TTotalsPeriod::Day);
    ASSERT_EQ(partial.Rows.size(), 2u);
    EXPECT_TRUE(partial.Notes.contains("No data for 2026-03-02 (1 day)."));
}

TEST(Totals, RegistrationsThatCannotBePlacedInTimeAreLeftOutWithANote) {
    // Month 13 makes the start time invalid, while the next registration has a valid start but an
    // interval of 0.
    TRegistration noDate = Levels(stAnalog, Clock(2026, 13, 1, 0, 0, 0), 60, {1000});
    TRegistration noInterval = Levels(stAnalog, Clock(2026, 3, 1, 0, 0, 0), 0, {1000});
    const TRegistration good = Levels(stAnalog, Clock(2026, 3, 2, 0, 0, 0), 3600, {1000});
    // noDate is passed twice: registrations without a valid start are counted together in one
    // note, as they have no time to be named by. The one without an interval is named by its
    // start. Neither may disturb the total of the good one.
    const TTotals t = Totals({noDate, noInterval, good, noDate}, TTotalsPeriod::Day);
    ExpectRows(t, 0, {{"2026-03-02", 1000, 1.0 / 24}}, "the good one");
    EXPECT_TRUE(t.Notes.contains(
        "2 registrations have no valid start time; they are left out of the totals."))
        << t.Notes.join('\n').toStdString();
    EXPECT_TRUE(t.Notes.contains(
        "The registration started 2026-03-01 00:00:00 has an interval of 0 s: its steps cover no "
        "time, so it is left out of the totals."))
        << t.Notes.join('\n').toStdString();
}

// The first registration covers 10:00 to 13:00 and the second 12:00 to 14:00. The shared hour
// holds 7200 s of data in 3600 s, so its share is 2: shares are not capped at 1, and a value above
// 1 shows the double count.
TEST(Totals, OverlappingRegistrationsAreBothCountedAndTheOverlapNamed) {
    // The clock was set back an hour at 12:00: two hours of 12:00-13:00 measured.
    const TRegistrations raw{Levels(stAnalog, Clock(2026, 3, 1, 10, 0, 0), 3600, {100, 200, 300}),
                             Levels(stAnalog, Clock(2026, 3, 1, 12, 0, 0), 3600, {400, 500})};
    const TTotals t = Totals(raw, TTotalsPeriod::Hour);
    ExpectRows(t, 0,
               {{"2026-03-01 10:00", 100, 1},
                {"2026-03-01 11:00", 200, 1},
                {"2026-03-01 12:00", 300 + 400, 2},
                {"2026-03-01 13:00", 500, 1}},
               "overlap");
    // The full list is compared, so the overlap has to be reported once and without other notes.
    // The end it names, 13:00:00, is where the earlier registration stops.
    EXPECT_EQ(t.Notes,
              QStringList{
                  "The registrations started 2026-03-01 10:00:00 and 2026-03-01 12:00:00 overlap "
                  "until 2026-03-01 13:00:00 (was the clock set back?); both are counted there."});
}

TEST(Totals, RunsOfPeriodsWithoutAnyDataAreNamed) {
    const TRegistrations raw{Levels(stAnalog, Clock(2026, 3, 1, 12, 0, 0), 3600, {100}),
                             Levels(stAnalog, Clock(2026, 3, 4, 12, 0, 0), 3600, {100}),
                             Levels(stAnalog, Clock(2026, 7, 6, 12, 0, 0), 3600, {100})};
    // From 5 March to 5 July is 27 + 30 + 31 + 30 + 5 = 123 days. The outer parentheses are needed
    // because the macro would otherwise take the comma between the two strings as a separator of
    // its arguments.
    EXPECT_EQ(Totals(raw, TTotalsPeriod::Day).Notes,
              (QStringList{"No data for 2026-03-02 to 2026-03-03 (2 days).",
                           "No data for 2026-03-05 to 2026-07-05 (123 days)."}));
    // March and July each have some data, so only the three months between them are named.
    EXPECT_EQ(Totals(raw, TTotalsPeriod::Month).Notes,
              (QStringList{"No data for 2026-04 to 2026-06 (3 months)."}));
}

// The same hour at 100 W/m2 is 100 in Wh/m2 and 100 x 3600 / 1 = 360000 in J/m2. One column adding
// the two would mix units, so a column is set by channel and unit together, and each has its own
// share of 1 / 24.
TEST(Totals, OneChannelInTwoUnitsHasAColumnForEach) {
    const TRegistrations raw{
        Levels(stAnalog, Clock(2026, 3, 1, 0, 0, 0), 3600, {100}, "Wh/m2", 3600),
        Levels(stAnalog, Clock(2026, 3, 1, 5, 0, 0), 3600, {100}, "J/m2", 1)};
    const TTotals t = Totals(raw, TTotalsPeriod::Day);
    ASSERT_EQ(t.Columns.size(), 2u);
    EXPECT_EQ(TotalsColumnHeading(t.Columns[0]), "Analog sensor (Wh/m2)");
    EXPECT_EQ(TotalsColumnHeading(t.Columns[1]), "Analog sensor (J/m2)");
    ExpectRows(t, 0, {{"2026-03-01", 100, 1.0 / 24}}, "Wh/m2");
    ExpectRows(t, 1, {{"2026-03-01", 360000, 1.0 / 24}}, "J/m2");
}

TEST(Totals, TheClockHasNoZoneNorDaylightSaving) {
    // 29 March 2026, when Amsterdam skips 02:00-03:00, and 25 October, when it
    // repeats an hour: both days have 24 clock hours of data and 24 rows.
    for (const char* zone : {"Europe/Amsterdam", "America/New_York", "UTC"}) {
        // tz is declared inside the loop so that it stays in scope for all computing and labelling
        // done under this zone.
        const TScopedTimeZone tz(zone);
        for (const TClockDateTime day :
             {Clock(2026, 3, 29, 0, 0, 0), Clock(2026, 10, 25, 0, 0, 0)}) {
            // 288 steps of 300 s fill exactly 24 hours, and 120 W/m2 gives 120 Wh/m2 an hour and
            // 2880 a day.
            const TTotals t =
                Totals({Levels(stAnalog, day, 300, Repeat(120, 288))}, TTotalsPeriod::Hour);
            ASSERT_EQ(t.Rows.size(), 24u) << zone;
            // 02:00 is the hour that does not exist in Amsterdam on 29 March. A start time
            // converted through local time would lose this row or move it.
            EXPECT_EQ(TotalsPeriodLabel(TTotalsPeriod::Hour, t.Rows[2].Start).right(5), "02:00")
                << zone;
            for (const TTotalsRow& row : t.Rows) {
                EXPECT_NEAR(row.Cells[0].Total, 120, 1e-9) << zone;
                // Exact equality holds because an hour fully covered is 3600 s over 3600 s, which
                // is 1.0 without rounding.
                EXPECT_EQ(row.Share(0), 1.0) << zone;
            }
            ExpectRows(Totals({Levels(stAnalog, day, 300, Repeat(120, 288))}, TTotalsPeriod::Day),
                       0, {{day.Mon == 3 ? "2026-03-29" : "2026-10-25", 2880, 1}}, zone);
        }
    }
}

// The steps cover 3,932,100,000 s, more than a signed 32-bit integer holds, so the sums of seconds
// need a wider type. The same data is over the limit per hour and well within it per day: the
// limit is on the number of periods, not of steps.
TEST(Totals, MoreThanAMillionPeriodsAreRefusedWithANoteNotAttempted) {
    // 60,000 steps of 65,535 s: 1,092,250 hours, 45,511 days.
    const TRegistrations raw{
        Levels(stAnalog, Clock(2000, 1, 1, 0, 0, 0), 65535, Repeat(1, 60000), "Wh/m2", 65535)};
    const TTotals hours = Totals(raw, TTotalsPeriod::Hour);
    // A refusal gives no partial result: rows and columns are both empty, and the single note is
    // all the caller gets.
    EXPECT_TRUE(hours.Rows.empty());
    EXPECT_TRUE(hours.Columns.empty());
    ASSERT_EQ(hours.Notes.size(), 1);
    // The number in the note is an estimate of the span, slightly above the 1,092,250 hours
    // actually covered.
    EXPECT_TRUE(hours.Notes[0].startsWith(
        "The registrations span about 1092252 periods per hour; at most 1000000 "
        "are totalled"))
        << hours.Notes[0].toStdString();
    const TTotals days = Totals(raw, TTotalsPeriod::Day);
    // 3,932,100,000 s from 2000-01-01: the last step ends on 2124-08-08, day 45,510.
    EXPECT_EQ(days.Rows.size(), 45511u);
    EXPECT_EQ(TotalsPeriodLabel(TTotalsPeriod::Day, days.Rows.back().Start), "2124-08-08");
}

TEST(TotalsPeriod, NamesReadBackAndNothingElse) {
    // Whatever name is written for a period has to read back as that same period.
    for (TTotalsPeriod per : {TTotalsPeriod::Hour, TTotalsPeriod::Day, TTotalsPeriod::Month})
        EXPECT_EQ(TotalsPeriodFromName(TotalsPeriodName(per)), per);
    // Reading is exact: capitals, a plural, a leading blank and the empty string are all refused
    // instead of being corrected or replaced by a default.
    for (const char* name : {"Day", "days", "", "week", " day"})
        EXPECT_FALSE(TotalsPeriodFromName(name)) << name;
}

} // namespace

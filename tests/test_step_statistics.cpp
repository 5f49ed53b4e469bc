// Minimum, mean and maximum over the time steps between two instants, on
// hand-made registrations whose figures are worked out by hand below: steps at
// the edges count whole, the order of the instants does not matter, a gap adds
// nothing, the mean weighs steps by their length, and a channel a registration
// does not record adds nothing to that registration's steps.
#include "RegistrationFixtures.h"
#include "StepStatistics.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// R0: smart sensor 1 and the pulse input, 2024-05-20 10:00:00, 60 s, 4 steps
//   (min, max, avg; pulses): (1.00, 3.00, 2.00; 5) (-1.50, 4.00, 1.25; 0)
//   (0.50, 9.99, 5.50; 12) (2.00, 2.50, 2.25; 7)
// R1: smart sensor 1, 10:10:00, 30 s, 3 steps: (10, 20, 15) (11, 12, 11.5) (-3, 30, 0)
// R2: smart sensor 1, interval 0: no steps in time.
TParser Fixture() {
    TRegistration r0 = Registration(smSmart0 | smPulse, Clock(2024, 5, 20, 10, 0, 0), 60,
                                    {Rec(100, 300, 200), Pulse(5), Rec(-150, 400, 125), Pulse(0),
                                     Rec(50, 999, 550), Pulse(12), Rec(200, 250, 225), Pulse(7)});
    TRegistration r1 =
        Registration(smSmart0, Clock(2024, 5, 20, 10, 10, 0), 30,
                     {Rec(1000, 2000, 1500), Rec(1100, 1200, 1150), Rec(-300, 3000, 0)});
    TRegistration r2 =
        Registration(smSmart0, Clock(2024, 5, 20, 10, 0, 0), 0, {Rec(-99900, 99900, 77700)});
    TParser parser;
    parser.DecodeBytes(TRegistrations{r0, r1, r2});
    return parser;
}

TWallSeconds At(int hour, int min, int sec) {
    return WallSeconds(EncodeDateTime(2024, 5, 20, hour, min, sec, 0));
}

constexpr TStepColumn Avg{stSmart0, TStepField::Avg}, Min{stSmart0, TStepField::Min},
    Max{stSmart0, TStepField::Max}, Pulses{stPulse, TStepField::Avg},
    Temperature{stTemperature, TStepField::Avg};

struct TExpected {
    size_t Steps;
    TWallSeconds Seconds;
    double Min, Mean, Max;
};

struct TCase {
    const char* What;
    TWallSeconds A, B;
    TStepColumn Column;
    size_t AllSteps; // of any registration
    std::optional<TExpected> Expected;
};

} // namespace

TEST(StepStatistics, StepsBetweenTwoInstantsByHand) {
    const TParser parser = Fixture();
    std::vector<const TMeasurementSerie*> series;
    for (const TMeasurementSerie& s : parser.MeasurementSeries())
        series.push_back(&s);
    ASSERT_EQ(series.size(), 3u);

    const std::vector<TCase> cases = {
        {"two whole steps, both ends included", At(10, 1, 0), At(10, 2, 0), Avg, 2,
         TExpected{2, 120, 1.25, 3.375, 5.50}},
        {"B before A", At(10, 2, 0), At(10, 1, 0), Avg, 2, TExpected{2, 120, 1.25, 3.375, 5.50}},
        {"instants inside steps: those steps count whole", At(10, 1, 30), At(10, 2, 10), Avg, 2,
         TExpected{2, 120, 1.25, 3.375, 5.50}},
        {"one instant: the step it falls in", At(10, 2, 59), At(10, 2, 59), Max, 1,
         TExpected{1, 60, 9.99, 9.99, 9.99}},
        // 2.25 for 60 s, 15 and 11.5 for 30 s each: (135 + 450 + 345) / 120.
        {"across the gap, weighted by step length", At(10, 3, 0), At(10, 10, 30), Avg, 3,
         TExpected{3, 120, 2.25, 7.75, 15.0}},
        // 2 for 60 s, 10 and 11 for 30 s: (120 + 300 + 330) / 120, not (2 + 10 + 11) / 3.
        {"minima across the gap", At(10, 10, 59), At(10, 3, 0), Min, 3,
         TExpected{3, 120, 2.0, 6.25, 11.0}},
        {"a channel recorded in one registration only", At(10, 3, 0), At(10, 10, 30), Pulses, 3,
         TExpected{1, 60, 7, 7, 7}},
        {"inside the gap: nothing", At(10, 5, 0), At(10, 9, 59), Avg, 0, std::nullopt},
        // R0's last step ends at 10:04:00, where A stands: it does not lie between.
        {"a step that ends where A stands", At(10, 4, 0), At(10, 10, 0), Avg, 1,
         TExpected{1, 30, 15, 15, 15}},
        // R0: 2 + 1.25 + 5.5 + 2.25 = 11 for 60 s each; R1: 15 + 11.5 + 0 = 26.5 for 30 s:
        // (660 + 795) / 330.
        {"everything; the registration without an interval adds nothing", At(9, 0, 0), At(11, 0, 0),
         Avg, 7, TExpected{7, 330, 0.0, 1455.0 / 330.0, 15.0}},
        // R0: 3 + 4 + 9.99 + 2.5 = 19.49 for 60 s each; R1: 20 + 12 + 30 = 62 for 30 s.
        {"the maxima of everything", At(9, 0, 0), At(11, 0, 0), Max, 7,
         TExpected{7, 330, 2.5, (19.49 * 60 + 62.0 * 30) / 330.0, 30.0}},
        {"pulse counts of everything", At(9, 0, 0), At(11, 0, 0), Pulses, 7,
         TExpected{4, 240, 0, 6, 12}},
        {"a channel no registration records", At(9, 0, 0), At(11, 0, 0), Temperature, 7,
         std::nullopt},
        {"before every registration", At(8, 0, 0), At(9, 59, 59), Avg, 0, std::nullopt},
    };
    for (const TCase& c : cases) {
        const TStepsBetween between = SummariseSteps(series, c.A, c.B, std::vector{c.Column});
        ASSERT_EQ(between.Columns.size(), 1u) << c.What;
        EXPECT_EQ(between.Steps, c.AllSteps) << c.What;
        const TStepSummary& s = between.Columns[0];
        if (!c.Expected) {
            EXPECT_FALSE(s.HasData()) << c.What;
            EXPECT_EQ(s.Steps, 0u) << c.What;
            continue;
        }
        EXPECT_EQ(s.Steps, c.Expected->Steps) << c.What;
        EXPECT_EQ(s.Seconds, c.Expected->Seconds) << c.What;
        EXPECT_NEAR(s.Min, c.Expected->Min, 1e-9) << c.What;
        EXPECT_NEAR(s.Mean, c.Expected->Mean, 1e-9) << c.What;
        EXPECT_NEAR(s.Max, c.Expected->Max, 1e-9) << c.What;
    }
}

TEST(StepStatistics, ColumnsComeBackInTheOrderAskedAndCarryTheLegendNames) {
    const TParser parser = Fixture();
    const std::vector<const TMeasurementSerie*> series{&parser.MeasurementSeries()[0]};
    const std::vector<TStepColumn> columns{Pulses, Min, Temperature, Max};
    const TStepsBetween between = SummariseSteps(series, At(10, 0, 0), At(10, 1, 0), columns);
    ASSERT_EQ(between.Columns.size(), 4u);
    EXPECT_EQ(between.Steps, 2u);
    EXPECT_EQ(between.Seconds, 120);
    EXPECT_DOUBLE_EQ(between.Columns[0].Max, 5);
    EXPECT_DOUBLE_EQ(between.Columns[1].Min, -1.5);
    EXPECT_FALSE(between.Columns[2].HasData());
    EXPECT_DOUBLE_EQ(between.Columns[3].Max, 4);

    EXPECT_EQ(StepColumnName(Min), "Smart sensor 1 Minimum");
    EXPECT_EQ(StepColumnName({stAnalog, TStepField::Avg}), "Analog sensor Average");
    EXPECT_EQ(StepColumnName({stTemperature, TStepField::Max}), "Temperature sensor Maximum");
    EXPECT_EQ(StepColumnName(Pulses), "Pulse input");
}

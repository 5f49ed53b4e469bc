// The explorer's window-free parts: step-line decimation, list texts, Y-axis
// choices, the unsaved-data rule, warnings and the cursor read-out.
#include "ExploreRules.h"
#include "FakeExploreDialogs.h"
#include "RecentDownloads.h"
#include "RegistrationFixtures.h"
#include "StepDecimation.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace pyralo;
using namespace pyralo::fixtures;
using pyralo::test::TFakeExploreDialogs;

namespace {

// Lowest and highest level a drawn left step line reaches inside [a, b): the
// level held at a, plus every point whose key falls inside.
std::pair<double, double> drawnExtremes(const std::vector<TPlotPoint>& points, double a, double b) {
    // An interval that no point reaches returns plus and minus infinity, the same pair the raw
    // scan below gives for a column without steps, so the two still compare equal.
    double lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i < points.size(); ++i) {
        // The level held at a comes from the last point at or before it. With points at 0, 60 and
        // 120 and a = 90, the point at 60 counts although its key lies left of the interval.
        const bool holdsAtA = points[i].X <= a && (i + 1 == points.size() || points[i + 1].X > a);
        if ((points[i].X >= a && points[i].X < b) || holdsAtA) {
            lo = std::min(lo, points[i].Y);
            hi = std::max(hi, points[i].Y);
        }
    }
    return {lo, hi};
}

struct DecimationCase {
    // Ends up in the GoogleTest name of the case, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    size_t steps;
    double interval;
    double loStep, hiStep; // visible range in steps from the start
    int columns;
    size_t spikeAt = 0; // the spike's step, followed by the dip; 0: a third in
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case is printed as raw bytes.
void PrintTo(const DecimationCase& c, std::ostream* os) { *os << c.name; }

// The seed is fixed, so both tests of a case see the same levels. Noise with a deviation of 5
// stays far below the planted 1000 and -1000, which are therefore the extremes of their columns.
std::vector<double> noisyLevels(const DecimationCase& c) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 5);
    std::vector<double> values(c.steps);
    for (double& v : values)
        v = std::round(noise(random) * 100) / 100;
    // A one-step spike and dip that a thinned-out line would lose.
    const size_t spike = c.spikeAt ? c.spikeAt : c.steps / 3;
    // The dip is written one step after the spike, so a case must keep the spike at least two
    // steps before the end: 97 past the last full block, with 100 steps there, still fits.
    values[spike] = 1000;
    values[spike + 1] = -1000;
    return values;
}

// Compares the drawn line with the raw levels, column by column. A null pyramid makes the
// decimation read the steps themselves; otherwise it may use the block extremes, and the same
// expectations hold.
void expectEveryColumnSpansExactlyTheLevelsOfItsSteps(const DecimationCase& c, const std::vector<double>& values,
                                                      const TStepPyramid* pyramid) {
    // Near 1.7e9 neighbouring doubles are about 2.4e-7 apart, so the column edges carry real
    // rounding that a start of 0 would hide.
    const TStepGrid grid{1.7e9, c.interval, c.steps};
    const double lo = grid.Start + c.loStep * c.interval, hi = grid.Start + c.hiStep * c.interval;
    std::vector<TPlotPoint> points;
    DecimateSteps(grid, lo, hi, c.columns, [&](size_t n) { return values[n]; }, points, pyramid);

    ASSERT_FALSE(points.empty());
    // Equal keys pass this check, since a column may need several levels at one X to draw a
    // vertical stroke.
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const TPlotPoint& a, const TPlotPoint& b) { return a.X < b.X; }));
    // The bound depends on the columns and not on the data: 525600 steps in 1200 columns may give
    // at most 4801 points.
    EXPECT_LE(points.size(), 4u * c.columns + 1) << "never a point per sample";
    // The line has to begin at or before the left edge and reach the right one, or the outer
    // columns would show a gap where a level is held.
    EXPECT_LE(points.front().X, lo);
    EXPECT_GE(points.back().X, hi);

    const double width = (hi - lo) / c.columns;
    // Each left edge is computed from lo rather than by adding widths up, so rounding errors do
    // not accumulate over the columns. A year of minutes in 1200 columns gives 438 steps to each.
    for (int col = 0; col < c.columns; ++col) {
        const double a = lo + col * width, b = a + width;
        // Raw levels shown in this column: the step holding at a and every step starting inside.
        const double from = std::max(0.0, std::floor((a - grid.Start) / c.interval));
        // Rounding down at a and up at b takes in the step already running at a and leaves out one
        // starting exactly at b. A column from step 16666.3 to 16669.7 covers steps 16666 to
        // 16669. The clamps keep the index inside the values.
        const double to = std::min(double(c.steps), std::ceil((b - grid.Start) / c.interval));
        double rawLo = INFINITY, rawHi = -INFINITY;
        for (size_t n = size_t(from); n < size_t(to); ++n) {
            rawLo = std::min(rawLo, values[n]);
            rawHi = std::max(rawHi, values[n]);
        }
        const auto [drawnLo, drawnHi] = drawnExtremes(points, a, b);
        // Exact equality is intended: the decimation has to pass levels on unchanged, not average
        // or interpolate them. The assertion ends the helper at the first bad column instead of
        // reporting hundreds.
        ASSERT_EQ(drawnLo, rawLo) << "column " << col;
        ASSERT_EQ(drawnHi, rawHi) << "column " << col;
    }
}

// Carries only the parameter type; every case listed in the instantiation runs through both tests
// of this suite.
class Decimation : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(Decimation, EveryColumnSpansExactlyTheLevelsOfItsSteps) {
    const DecimationCase& c = GetParam();
    expectEveryColumnSpansExactlyTheLevelsOfItsSteps(c, noisyLevels(c), nullptr);
}

TEST_P(Decimation, ThroughBlockExtremesEveryColumnStillSpansExactlyTheLevelsOfItsSteps) {
    const DecimationCase& c = GetParam();
    const std::vector<double> values = noisyLevels(c);
    TStepPyramid pyramid;
    // The blocks must be built from the same levels that the decimation later reads through its
    // callback, or the extremes would belong to other data.
    pyramid.Build(values.size(), [&](size_t n) { return values[n]; });
    expectEveryColumnSpansExactlyTheLevelsOfItsSteps(c, values, &pyramid);
}

// Spike positions are written in these block sizes, so the edge cases stay on block edges if the
// sizes change.
constexpr size_t Fine = TStepPyramid::FineSteps, Coarse = TStepPyramid::CoarseSteps;

// A spike at a multiple of the block size minus 1 is the last step of one block, and its dip the
// first of the next. SpikeAtTheStart uses step 1 because 0 selects a third of the steps. In
// RangeNotOnStepEdges that third is step 16666, so the spike starts before the visible range at
// 16666.3 and must still show as the level held at its left edge.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Decimation,
    ::testing::Values(DecimationCase{"WholeYearOfMinutes", 525600, 60, 0, 525600, 1200},
                      DecimationCase{"ZoomedIntoTheSpike", 100000, 60, 33000, 34000, 700},
                      DecimationCase{"RangeNotOnStepEdges", 50000, 10, 16666.3, 16999.7, 97},
                      DecimationCase{"SingleColumn", 5000, 1, 0, 5000, 1},
                      // Columns wider than a coarse block of the pyramid.
                      DecimationCase{"WideColumns", 2000000, 60, 0, 2000000, 90},
                      DecimationCase{"SpikeInsideABlock", 300000, 60, 0, 300000, 300, 64 * Fine + 37},
                      DecimationCase{"SpikeAtACoarseBlockEdge", 300000, 60, 0, 300000, 60, 20 * Coarse - 1},
                      DecimationCase{"SpikeAtAFineBlockEdge", 300000, 60, 0, 300000, 1000, 300 * Fine - 1},
                      DecimationCase{"SpikeInTheLastPartialBlock", 50 * Coarse + 100, 60, 0, 50 * Coarse + 100, 40,
                                     50 * Coarse + 97},
                      DecimationCase{"SpikeAtTheStart", 300000, 60, 0, 300000, 70, 1},
                      DecimationCase{"PanAcrossBlocks", 300000, 60, 12345.6, 212345.6, 317, 150000}),
    [](const auto& info) { return std::string(info.param.name); });

// Block extremes only make the decimation faster: every point is the one a
// scan of every step gives, ties (equal levels) kept at their first step.
TEST(DecimationPyramid, GivesTheSamePointsAsAFullScan) {
    std::mt19937 random(11);
    // The lengths include one that ends exactly on a coarse block edge and others that run a few
    // steps past an edge, where the last block is only partly filled.
    for (const size_t steps : {size_t(100), Fine * 3 + 5, Coarse * 7, Coarse * 9 + 1, size_t(777777)}) {
        // Coarse levels, so that equal extremes occur in most columns.
        std::uniform_int_distribution<int> level(-20, 20);
        std::vector<double> values(steps);
        for (double& v : values)
            v = level(random);
        TStepPyramid pyramid;
        pyramid.Build(steps, [&](size_t n) { return values[n]; });
        ASSERT_EQ(pyramid.StepCount(), steps);
        const TStepGrid grid{0, 60, steps};
        // Reaches a tenth of the length beyond either end, so views also start before the data,
        // end after it or miss it altogether.
        std::uniform_real_distribution<double> where(-0.1, 1.1);
        for (int view = 0; view < 40; ++view) {
            double lo = where(random) * grid.End(), hi = where(random) * grid.End();
            // Both ends are drawn independently, so they are put in order before being used as a
            // range.
            if (hi < lo)
                std::swap(lo, hi);
            // Adding 1 gives 1 to 1500 columns and never 0.
            const int columns = 1 + int(random() % 1500);
            std::vector<TPlotPoint> scanned, viaBlocks;
            auto value = [&](size_t n) { return values[n]; };
            DecimateSteps(grid, lo, hi, columns, value, scanned);
            DecimateSteps(grid, lo, hi, columns, value, viaBlocks, &pyramid);
            // Checked before the loop, which indexes both lists by the length of the first.
            ASSERT_EQ(scanned.size(), viaBlocks.size()) << steps << " steps, view " << view;
            for (size_t p = 0; p < scanned.size(); ++p) {
                // With equal levels in a column Y alone could not tell which step was picked;
                // comparing X shows that both ways chose the same one.
                ASSERT_EQ(scanned[p].X, viaBlocks[p].X) << steps << " steps, view " << view << ", point " << p;
                ASSERT_EQ(scanned[p].Y, viaBlocks[p].Y) << steps << " steps, view " << view << ", point " << p;
            }
        }
    }
}

TEST(DecimationPyramid, BlockExtremesAreThoseOfTheirStepsAndTakeLittleMemory) {
    const size_t steps = 525600; // a year of minutes
    std::vector<double> values(steps);
    // Scatters whole numbers from 0 to 100002 without a random generator: steps 0, 1 and 2 get 0,
    // 56132 and 12261. Neighbours differ widely, so a wrong position in a block shows up.
    for (size_t n = 0; n < steps; ++n)
        values[n] = double((n * 2654435761u) % 100003);
    TStepPyramid pyramid;
    pyramid.Build(steps, [&](size_t n) { return values[n]; });
    // The division rounds up, because steps left over after the last full block still form a block
    // of their own.
    ASSERT_EQ(pyramid.Fine.Blocks(), (steps + Fine - 1) / Fine);
    ASSERT_EQ(pyramid.Coarse.Blocks(), (steps + Coarse - 1) / Coarse);
    // A failed assertion leaves only this lambda, so the coarse level is still checked after a
    // failure in the fine one.
    auto check = [&](const auto& level, size_t blockSteps) {
        for (size_t b = 0; b < level.Blocks(); ++b) {
            const auto first = values.begin() + b * blockSteps;
            const auto end = values.begin() + std::min(steps, (b + 1) * blockSteps);
            // Both algorithms return the first of equal elements, which matches the rule that ties
            // stay at their first step. std::minmax_element would give the last maximum instead.
            const auto lo = std::min_element(first, end), hi = std::max_element(first, end);
            ASSERT_EQ(level.Min[b], *lo) << b;
            ASSERT_EQ(level.Max[b], *hi) << b;
            // Positions are stored as offsets from the start of their block, not as step numbers
            // of the whole series.
            ASSERT_EQ(size_t(level.MinAt[b]), size_t(lo - first)) << b;
            ASSERT_EQ(size_t(level.MaxAt[b]), size_t(hi - first)) << b;
        }
    };
    check(pyramid.Fine, Fine);
    check(pyramid.Coarse, Coarse);
    // A level is 4 bytes of a 12-byte record, 8 as a double.
    EXPECT_LT(double(pyramid.Bytes()), 0.075 * 4 * steps);
}

TEST(DecimationFewSteps, KeepsEveryStepAndClosesTheLastAtItsEnd) {
    const std::vector<double> values{1, 5, 2};
    std::vector<TPlotPoint> points;
    DecimateSteps(TStepGrid{100, 60, 3}, 100, 280, 800, [&](size_t n) { return values[n]; }, points);
    ASSERT_EQ(points.size(), 4u);
    // Three steps in 800 columns need no thinning. The fourth point repeats level 2 at 100 + 3 *
    // 60 = 280; without it the last step would have no width.
    const std::vector<std::pair<double, double>> expected{{100, 1}, {160, 5}, {220, 2}, {280, 2}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(points[i].X, expected[i].first) << i;
        EXPECT_EQ(points[i].Y, expected[i].second) << i;
    }
}

TEST(DecimationFewSteps, EdgeCases) {
    std::vector<TPlotPoint> points;
    auto one = [](size_t) { return 3.0; };
    DecimateSteps(TStepGrid{0, 60, 0}, 0, 60, 100, one, points);
    EXPECT_TRUE(points.empty()) << "no steps, nothing to draw";
    // Ten steps of 60 end at 600, so a view from 700 holds no data, and the last level is not
    // carried on into it.
    DecimateSteps(TStepGrid{0, 60, 10}, 700, 900, 100, one, points);
    EXPECT_TRUE(points.empty()) << "range after the data";
    // A zero interval stacks every step at the start; their extremes survive.
    const std::vector<double> values{4, -2, 9, 1};
    // With interval 0 the end of the data equals its start, 50, so the view from 49 to 51
    // surrounds the single key that all four levels share.
    DecimateSteps(TStepGrid{50, 0, 4}, 49, 51, 100, [&](size_t n) { return values[n]; }, points);
    ASSERT_FALSE(points.empty());
    double lo = INFINITY, hi = -INFINITY;
    for (const TPlotPoint& p : points) {
        EXPECT_EQ(p.X, 50);
        lo = std::min(lo, p.Y);
        hi = std::max(hi, p.Y);
    }
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 9);
}

struct ListLineCase {
    int year, month, day, hour, minute, second;
    const char* expected;
};

// Fixed forms with no zone and no regional date: the same text under every locale.
TEST(ExploreTexts, ListLineIsTheFixedFormAndLeavesOutMidnight) {
    const ListLineCase cases[] = {
        {2024, 5, 20, 6, 30, 15, "2024-05-20 06:30:15"},
        {2024, 5, 21, 0, 0, 0, "2024-05-21"},
        {2024, 5, 21, 0, 0, 1, "2024-05-21 00:00:01"},
        // The hour a daylight-saving zone skips, and one it repeats.
        {2024, 3, 31, 2, 30, 0, "2024-03-31 02:30:00"},
        {2024, 10, 27, 2, 30, 0, "2024-10-27 02:30:00"},
        {2024, 7, 1, 23, 59, 59, "2024-07-01 23:59:59"},
    };
    for (const ListLineCase& c : cases)
        EXPECT_EQ(RegistrationListText(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0)),
                  QString::fromLatin1(c.expected));
}

TEST(ExploreTexts, BottomAxisIsTheRegionalShortDateOverTheTwentyFourHourTime) {
    // Only the first line follows the locale. The United States date changes to M/d/yy, yet the
    // time keeps its 24-hour form.
    EXPECT_EQ(BottomAxisFormat(QLocale::c()), "d MMM yyyy\nHH:mm:ss");
    EXPECT_EQ(BottomAxisFormat(QLocale(QLocale::German, QLocale::Germany)), "dd.MM.yy\nHH:mm:ss");
    EXPECT_EQ(BottomAxisFormat(QLocale(QLocale::English, QLocale::UnitedStates)), "M/d/yy\nHH:mm:ss");
}

struct SuffixCase {
    const char* name;
    const char* filter;
    const char* expected;
};

TEST(SaveDialog, TheSelectedFilterDecidesTheExtensionOfANameWithout) {
    const SuffixCase cases[] = {
        {"/tmp/data", "CSV files (*.csv)", "/tmp/data.csv"},
        {"/tmp/data", "Excel files (*.xls)", "/tmp/data.xls"},
        {"/tmp/data", "All files (*)", "/tmp/data.xls"}, // the default
        {"/tmp/plot", "PDF document (*.pdf)", "/tmp/plot.pdf"},
        {"/tmp/plot", "PNG image (*.png)", "/tmp/plot.png"},
        // A name with its own extension keeps it, whatever the filter.
        {"/tmp/data.xlsx", "CSV files (*.csv)", "/tmp/data.xlsx"},
        {"/tmp/data.csv", "Excel files (*.xls)", "/tmp/data.csv"},
        // A point in a folder name is not an extension.
        {"/tmp/v1.2/data", "CSV files (*.csv)", "/tmp/v1.2/data.csv"},
        {"", "CSV files (*.csv)", ""},
    };
    // The third argument is the fallback extension, used when the filter names none, as "All files
    // (*)" does.
    for (const SuffixCase& c : cases)
        EXPECT_EQ(WithFilterSuffix(c.name, c.filter, "xls"), QString::fromLatin1(c.expected)) << c.name << " " << c.filter;
    // With an empty fallback as well, the name stays as typed and gains no trailing point.
    EXPECT_EQ(WithFilterSuffix("/tmp/data", "All files (*)", ""), "/tmp/data");
}

TEST(ExploreTexts, YAxisChoices) {
    const QStringList& choices = YAxisChoices();
    ASSERT_EQ(choices.size(), 10);
    EXPECT_EQ(choices.first(), "Auto");
    EXPECT_FALSE(YAxisLimit("Auto"));
    for (const QString& choice : choices.mid(1))
        EXPECT_EQ(YAxisLimit(choice), choice.toDouble()) << choice.toStdString();
}

// While a zoom rectangle fixes the left axis the box shows its range, with the
// decimals that tell its ends apart.
TEST(ExploreTexts, ZoomedYAxisTextGivesTheRangeInEffect) {
    // The decimals follow the width of the range: about 360 wide shows none, 3.33 or 1 wide two,
    // and 0.33 wide three. A range without width, 5 to 5, must still give a text. The locale
    // affects the numbers only, as the German comma shows.
    const QLocale c = QLocale::c();
    EXPECT_EQ(ZoomedYAxisText(120.4, 480.6, c), "Zoomed: 120 to 481");
    EXPECT_EQ(ZoomedYAxisText(-35.2, 812.0, c), "Zoomed: -35 to 812");
    EXPECT_EQ(ZoomedYAxisText(12.341, 15.672, c), "Zoomed: 12.34 to 15.67");
    EXPECT_EQ(ZoomedYAxisText(0.1234, 0.4567, c), "Zoomed: 0.123 to 0.457");
    EXPECT_EQ(ZoomedYAxisText(5, 5, c), "Zoomed: 5 to 5");
    EXPECT_EQ(ZoomedYAxisText(1.5, 2.5, QLocale(QLocale::German)), "Zoomed: 1,50 to 2,50");
}

TEST(ExploreTexts, SensorOfASeriesAndItsLegendTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"Series1Min", "Smart sensor 1"},     {"Series4Avg", "Smart sensor 4"},
        {"Series6Max", "Temperature sensor"}, {"Series7Avg", "Analog sensor"},
        {"Series8", "Pulse input"},
    };
    for (const auto& [name, sensor] : cases) {
        // The name is copied in the capture because C++17 lambdas cannot capture a structured
        // binding directly.
        const auto def = std::find_if(
            ExplorerSeries().begin(), ExplorerSeries().end(),
            [name = name](const TSeriesDef& d) { return QLatin1String(d.Name) == name; });
        // Stops the test before a missing series would be dereferenced at the end iterator.
        ASSERT_NE(def, ExplorerSeries().end()) << name;
        EXPECT_EQ(SensorName(*def), sensor) << name;
    }
    // Every smart sensor's three lines read alike, sensor 4's average too.
    for (const TSeriesDef& def : ExplorerSeries())
        if (QLatin1String(def.Name).startsWith(QLatin1String("Series4")))
            EXPECT_TRUE(QLatin1String(def.LegendText).startsWith(QLatin1String("Smart sensor 4 ")))
                << def.LegendText;
}

TEST(ExploreTexts, ExportSuggestsSerialAndDayAsAWorkbook) {
    const QDate day(2026, 12, 16);
    EXPECT_EQ(ExportFileSuggestion("PY-0012345", day), "PY-0012345_2026-12-16.xlsx");
    // Outer spaces are trimmed, while the inner space, the slash and the colon each become an
    // underscore. A slash left in place would be read as a folder separator.
    EXPECT_EQ(ExportFileSuggestion(" PY 12/3:4 ", day), "PY_12_3_4_2026-12-16.xlsx");
    EXPECT_EQ(ExportFileSuggestion("", day), "unknown_2026-12-16.xlsx");
}

TEST(RecentDownloadsList, NewestFirstOnceAndNoLongerThanTheLimit) {
    const QStringList recent{"/data/c.pyralo", "/data/b.pyralo", "/data/a.pyralo"};
    // A file already listed moves to the front instead of appearing twice, and the others keep
    // their order.
    EXPECT_EQ(WithRecentFile(recent, "/data/a.pyralo", 8),
              (QStringList{"/data/a.pyralo", "/data/c.pyralo", "/data/b.pyralo"}));
    EXPECT_EQ(WithRecentFile(recent, "/data/./b.pyralo", 8),
              (QStringList{"/data/b.pyralo", "/data/c.pyralo", "/data/a.pyralo"}))
        << "the same file by another spelling";
    // The list is full at 3, so adding d pushes out a, the oldest entry.
    EXPECT_EQ(WithRecentFile(recent, "/data/d.pyralo", 3),
              (QStringList{"/data/d.pyralo", "/data/c.pyralo", "/data/b.pyralo"}));
    EXPECT_EQ(WithRecentFile({}, "/data/d.pyralo", 3), QStringList{"/data/d.pyralo"});
    EXPECT_TRUE(MissingRecentNote({}).isEmpty());
    // The note gives bare file names without their folders; with nothing missing it is empty.
    EXPECT_EQ(MissingRecentNote({"/data/b.pyralo", "/old/x.pyralo"}),
              "No longer found and taken off the list: b.pyralo, x.pyralo");
}

TEST(ExploreTexts, SkippedItemsAndDecodeWarningsMakeOneMessage) {
    EXPECT_TRUE(DataWarningsText({}, {}).isEmpty());
    const QString both = DataWarningsText({"sample item 3 before any header"}, {"registration 2: 1 record left over"});
    EXPECT_TRUE(both.contains("sample item 3 before any header"));
    EXPECT_TRUE(both.contains("registration 2: 1 record left over"));
    // Skipped items come before decode warnings in the joined text.
    EXPECT_LT(both.indexOf("sample item 3"), both.indexOf("registration 2"));
}

struct CloseCase {
    bool unsaved;
    TAnswer answer;
    bool closes;
    // How often the user must have been asked; 0 means closing goes ahead without a question.
    int questions;
};

class UnsavedDataRule : public ::testing::TestWithParam<CloseCase> {};

TEST_P(UnsavedDataRule, ClosesOnlyWhenSavedOrAnsweredYes) {
    const CloseCase& c = GetParam();
    TUnsavedData rule;
    // New data counts as unsaved until Saved is called, so the order of these two calls sets up
    // the case.
    rule.DataSet();
    if (!c.unsaved)
        rule.Saved();
    TFakeExploreDialogs dialogs;
    dialogs.Answer = c.answer;
    EXPECT_EQ(rule.MayClose(dialogs), c.closes);
    // An assertion rather than an expectation, because the text of the first question is read
    // next.
    ASSERT_EQ(dialogs.Questions.size(), c.questions);
    if (c.questions) {
        EXPECT_EQ(dialogs.Questions[0], "The registration was not yet saved, close anyway ?");
    }
}

// In the last case the prepared answer is No and closing is still allowed, which shows that saved
// data never leads to the question.
INSTANTIATE_TEST_SUITE_P(Answers, UnsavedDataRule,
                         ::testing::Values(CloseCase{true, TAnswer::Yes, true, 1},
                                           CloseCase{true, TAnswer::No, false, 1},
                                           CloseCase{true, TAnswer::Cancel, false, 1},
                                           CloseCase{false, TAnswer::No, true, 0}));

TEST(CursorReadout, ShowsTheStepUnderTheCursorAndNothingOutside) {
    TParser parser;
    // Two steps of 60 s, each a sensor record followed by a pulse count. Raw levels are
    // hundredths, so 100 and 150 in the second record read 1.00 and 1.50. The first step has other
    // values throughout, so a read-out of the wrong step fails.
    parser.DecodeBytes(TRegistrations{Registration(0x0081, Clock(2024, 5, 20, 10, 0, 0), 60,
                                                   {Rec(-250, 300, 125), Pulse(7), Rec(100, 200, 150), Pulse(9)})});
    const TMeasurementSerie& serie = parser.MeasurementSeries()[0];
    // Picked by position: the smart sensor 1 minimum, its average and the pulse input. Reordering
    // the series table means changing these indices.
    const std::vector<const TSeriesDef*> shown{&ExplorerSeries()[0], &ExplorerSeries()[2], &ExplorerSeries()[21]};
    const QLocale c = QLocale::c();
    // 90 s in: step 1, which started at 10:01:00.
    const QString text = CursorReadoutText(serie, serie.StartDateTime() + 90.0 / 86400, shown, c);
    EXPECT_TRUE(text.startsWith("2024-05-20 10:01:00")) << text.toStdString();
    EXPECT_TRUE(text.contains("Smart sensor 1 Minimum: 1.00")) << text.toStdString();
    EXPECT_TRUE(text.contains("Smart sensor 1 Average: 1.50")) << text.toStdString();
    EXPECT_TRUE(text.contains("Pulse input: 9")) << text.toStdString();
    // Times are counted in days, so 1.0 / 86400 is one second, here just before the first step.
    EXPECT_TRUE(CursorReadoutText(serie, serie.StartDateTime() - 1.0 / 86400, shown, c).isEmpty());
    EXPECT_TRUE(CursorReadoutText(serie, serie.StepEnd(1), shown, c).isEmpty()) << "the end is past the last step";
}

} // namespace

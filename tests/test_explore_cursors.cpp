// The explorer's plot tools without a window: cursors A and B and their read-out
// on hand-made registrations (hidden series left out, a gap between two
// registrations, A after B), exact durations, the history of views and the check
// of typed axis ranges. Every expected figure is worked out by hand.
#include "AxisRangesDialog.h"
#include "ExploreCursors.h"
#include "RegistrationFixtures.h"
#include "ZoomHistory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

// R0: smart sensor 1 and the pulse input, 2024-05-20 10:00:00, 60 s, 4 steps
//   (min, max, avg; pulses): (1.00, 3.00, 2.00; 5) (-1.50, 4.00, 1.25; 0)
//   (0.50, 9.99, 5.50; 12) (2.00, 2.50, 2.25; 7)
// R1: smart sensor 1, 10:10:00, 30 s, 3 steps: (10, 20, 15) (11, 12, 11.5) (-3, 30, 0)
TParser TwoRegistrations() {
    TParser parser;
    // Levels are in hundredths, so 100 is 1.00, while pulses are plain counts. R0 has two sensors
    // in its mask and therefore two records a step, in the order smart sensor, pulse. Its data
    // ends at 10:04:00 and R1 starts at 10:10:00, which leaves a gap of 6 minutes.
    parser.DecodeBytes(TRegistrations{
        Registration(smSmart0 | smPulse, Clock(2024, 5, 20, 10, 0, 0), 60,
                     {Rec(100, 300, 200), Pulse(5), Rec(-150, 400, 125), Pulse(0),
                      Rec(50, 999, 550), Pulse(12), Rec(200, 250, 225), Pulse(7)}),
        Registration(smSmart0, Clock(2024, 5, 20, 10, 10, 0), 30,
                     {Rec(1000, 2000, 1500), Rec(1100, 1200, 1150), Rec(-300, 3000, 0)})});
    return parser;
}

// Makes one part per registration, holding its index, then its start in wall seconds, step length
// and step count. R0 gives 10:00:00, 60 and 4; R1 gives 10:10:00, 30 and 3. The index is what a
// cursor's spot names first.
TExplorerTimeline TimelineOf(const TParser& parser) {
    std::vector<TTimelinePart> parts;
    for (size_t r = 0; r < parser.MeasurementSeries().size(); ++r) {
        const TMeasurementSerie& s = parser.MeasurementSeries()[r];
        parts.push_back({r,
                         {static_cast<double>(WallSeconds(s.StartDateTime())),
                          static_cast<double>(s.Header().Interval), s.StepCount()}});
    }
    TExplorerTimeline timeline;
    timeline.Set(std::move(parts));
    return timeline;
}

// Finds a series by name so that the tests do not depend on its place in the table.
size_t SeriesNamed(const char* name) {
    for (size_t i = 0; i < SeriesCount; ++i)
        if (QLatin1String(ExplorerSeries()[i].Name) == QLatin1String(name))
            return i;
    // An unknown name fails the test but does not stop it; the 0 returned is still a valid index
    // for the caller.
    ADD_FAILURE() << name;
    return 0;
}

std::array<bool, SeriesCount> AllShown() {
    // The array has no defined content until it is filled.
    std::array<bool, SeriesCount> shown;
    shown.fill(true);
    return shown;
}

// The order here, name, lowest, mean, highest, step count, must match the expected lists in the
// tests.
QStringList RowTexts(const TCursorRow& row) {
    return {row.Name, row.Min, row.Mean, row.Max, row.Steps};
}

} // namespace

TEST(ExploreCursors, PlacedSwitchedAndMovedAcrossTheGap) {
    const TParser parser = TwoRegistrations();
    const TExplorerTimeline timeline = TimelineOf(parser);
    TExploreCursors cursors;
    cursors.SwitchActive();
    EXPECT_FALSE(cursors.AnyPlaced()) << "switching places nothing while none is placed";
    EXPECT_FALSE(cursors.MoveActive(timeline, 1));

    // A spot is a registration's index and a step within it, so {0, 1} is R0's step at 10:01:00.
    // Placing a cursor also makes it the active one.
    cursors.Place(TCursorId::A, {0, 1});
    EXPECT_EQ(cursors.Active(), TCursorId::A);
    EXPECT_FALSE(cursors.BothPlaced());
    // B comes onto A's step and becomes the one the keys move.
    cursors.SwitchActive();
    EXPECT_EQ(cursors.Active(), TCursorId::B);
    EXPECT_EQ(cursors.Spot(TCursorId::B), (TCursorSpot{0, 1}));
    // 5 on from R0's step 1: steps 2 and 3 of R0, then R1's 0, 1 and 2.
    EXPECT_TRUE(cursors.MoveActive(timeline, 5));
    EXPECT_EQ(cursors.Spot(TCursorId::B), (TCursorSpot{1, 2}));
    // False means that the cursor did not move, which is also the answer above when no cursor is
    // placed.
    EXPECT_FALSE(cursors.MoveActive(timeline, 1)) << "the last step: no further";
    EXPECT_EQ(cursors.Spot(TCursorId::A), (TCursorSpot{0, 1})) << "A stays where it was";
    // Only six steps lie before R1's step 2, so a move of -10 stops at the very first step. It
    // still returns true because the cursor moved.
    EXPECT_TRUE(cursors.MoveActive(timeline, -10));
    EXPECT_EQ(cursors.Spot(TCursorId::B), (TCursorSpot{0, 0}));
    // With both cursors placed, switching only changes which one is active; it copies a position
    // only when the other is not placed yet.
    cursors.SwitchActive();
    EXPECT_EQ(cursors.Active(), TCursorId::A);
    EXPECT_EQ(cursors.Spot(TCursorId::B), (TCursorSpot{0, 0})) << "switching moves nothing";
    cursors.Clear();
    EXPECT_FALSE(cursors.AnyPlaced());
}

TEST(ExploreCursors, ReadoutPerSeriesShownBetweenAAndB) {
    const TParser parser = TwoRegistrations();
    const TExplorerTimeline timeline = TimelineOf(parser);
    const QLocale c = QLocale::c();
    std::array<bool, SeriesCount> someHidden = AllShown();
    // The two hidden series are smart sensor 1's maximum and the pulse input, which leaves the
    // minimum and average rows.
    someHidden[SeriesNamed("Series1Max")] = false;
    someHidden[SeriesNamed("Series8")] = false;

    // A on R0's 10:01 step, B on R1's first (10:10): R0's steps 1 to 3 (60 s each)
    // and R1's step 0 (30 s); nothing of the gap between them.
    //   minima  -1.50 0.50 2.00 | 10:  mean ((-1.5 + 0.5 + 2) x 60 + 10 x 30) / 210 = 1.714
    //   maxima   4.00 9.99 2.50 | 20:  mean (16.49 x 60 + 20 x 30) / 210 = 7.569
    //   averages 1.25 5.50 2.25 | 15:  mean (9 x 60 + 15 x 30) / 210 = 4.714
    //   pulses   0 12 7 (R1 has none): mean 19 / 3
    const QStringList min{"Smart sensor 1 Minimum", "-1.50", "1.71", "10.00", "4"};
    // Each list reads name, lowest, mean, highest, steps. The mean is weighted by step length:
    // 7.569 is shown as 7.57, while a plain mean of the four maxima would be 9.12.
    const QStringList max{"Smart sensor 1 Maximum", "2.50", "7.57", "20.00", "4"};
    const QStringList avg{"Smart sensor 1 Average", "1.25", "4.71", "15.00", "4"};
    // Counts show no decimals, but their mean does. Only R0's three steps count here, so the step
    // count is 3 where the other rows have 4.
    const QStringList pulse{"Pulse input", "0", "6.33", "12", "3"};
    const QString both = "\n4 steps (3 min 30 s of data), A's and B's included; the keys move ";
    const struct {
        const char* What;
        // An empty optional means that the cursor is not placed.
        std::optional<TCursorSpot> A, B;
        // The cursor placed last is the active one, and the heading's final letter must name it.
        TCursorId PlacedLast;
        std::array<bool, SeriesCount> Shown;
        QString Heading;
        // Series without data in the range get no row: with every series shown there are still
        // only four. With fewer than two cursors placed there are none.
        std::vector<QStringList> Rows;
    } cases[] = {
        {"every series shown",
         TCursorSpot{0, 1},
         TCursorSpot{1, 0},
         TCursorId::B,
         AllShown(),
         "A 2024-05-20 10:01:00   B 2024-05-20 10:10:00   \u0394t (B \u2212 A) 9 min 00 s" + both +
             "B",
         {min, max, avg, pulse}},
        {"hidden series left out",
         TCursorSpot{0, 1},
         TCursorSpot{1, 0},
         TCursorId::B,
         someHidden,
         "A 2024-05-20 10:01:00   B 2024-05-20 10:10:00   \u0394t (B \u2212 A) 9 min 00 s" + both +
             "B",
         {min, avg}},
        {"A after B",
         TCursorSpot{1, 0},
         TCursorSpot{0, 1},
         TCursorId::A,
         AllShown(),
         "A 2024-05-20 10:10:00   B 2024-05-20 10:01:00   \u0394t (B \u2212 A) \u22129 min 00 s" +
             both + "A",
         {min, max, avg, pulse}},
        {"only A",
         TCursorSpot{0, 1},
         std::nullopt,
         TCursorId::A,
         AllShown(),
         "A 2024-05-20 10:01:00\nB is not placed: press B on the plot (or Ctrl+right-click "
         "there), or Space to put it on A",
         {}},
        {"only B",
         std::nullopt,
         TCursorSpot{1, 2},
         TCursorId::B,
         AllShown(),
         "B 2024-05-20 10:11:00\nA is not placed: press A on the plot (or Ctrl+click there), or "
         "Space to put it on B",
         {}},
        {"none", std::nullopt, std::nullopt, TCursorId::A, AllShown(), "", {}},
    };
    for (const auto& k : cases) {
        TExploreCursors cursors;
        // The other cursor goes first, so that PlacedLast ends up active. A cursor without a spot
        // is skipped in the loop below.
        const TCursorId first = k.PlacedLast == TCursorId::A ? TCursorId::B : TCursorId::A;
        for (TCursorId id : {first, k.PlacedLast})
            if (const auto& spot = id == TCursorId::A ? k.A : k.B)
                cursors.Place(id, *spot);
        const TCursorReadout readout =
            CursorReadout(timeline, parser.MeasurementSeries(), cursors, k.Shown, c);
        EXPECT_EQ(readout.Heading, k.Heading) << k.What;
        // Fatal, because the loop below indexes the read-out's rows by the expected count.
        ASSERT_EQ(readout.Rows.size(), k.Rows.size()) << k.What;
        for (size_t r = 0; r < k.Rows.size(); ++r)
            EXPECT_EQ(RowTexts(readout.Rows[r]), k.Rows[r]) << k.What << ", row " << r;
    }

    // One step, and a German locale's numbers.
    TExploreCursors one;
    one.Place(TCursorId::A, {0, 2});
    one.Place(TCursorId::B, {0, 2});
    const TCursorReadout readout =
        CursorReadout(timeline, parser.MeasurementSeries(), one, someHidden,
                      QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(readout.Heading.contains("\u0394t (B \u2212 A) 0 s\n1 step (1 min 00 s of data)"))
        << readout.Heading.toStdString();
    ASSERT_EQ(readout.Rows.size(), 2u);
    // Row 1 is the average, as the maximum is hidden. R0's step 2 has the average 550, shown as
    // 5,50, and with one step the lowest, mean and highest are the same.
    EXPECT_EQ(RowTexts(readout.Rows[1]),
              (QStringList{"Smart sensor 1 Average", "5,50", "5,50", "5,50", "1"}));
}

TEST(ExploreCursors, ExactDurations) {
    // The text starts at the largest unit that is not zero and keeps each smaller one, padded to
    // two digits: 7505 = 2 x 3600 + 5 x 60 + 5 gives "2 h 05 min 05 s". A negative duration takes
    // the minus sign U+2212 and not a hyphen, and the days follow the locale's digit grouping.
    const struct {
        TWallSeconds Seconds;
        const char* Text;
    } cases[] = {
        {0, "0 s"},
        {45, "45 s"},
        {60, "1 min 00 s"},
        {3599, "59 min 59 s"},
        {3600, "1 h 00 min 00 s"},
        {7505, "2 h 05 min 05 s"},
        {86400, "1 d 00 h 00 min 00 s"},
        {90061, "1 d 01 h 01 min 01 s"},
        {-240, "\u22124 min 00 s"},
        {1461 * 86400 + 59, "1,461 d 00 h 00 min 59 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExactDurationText(c.Seconds, QLocale(QLocale::English, QLocale::UnitedStates)),
                  QString::fromUtf8(c.Text))
            << c.Seconds;
}

TEST(ZoomHistory, BackForwardAndANewViewDropsTheOnesAhead) {
    // Views that differ only in where they start, so each number stands for one view: from, from +
    // 10, no fixed value axes, Y-axis choice 0.
    const auto view = [](double from) { return TViewState{from, from + 10, std::nullopt, 0}; };
    // Five entries at most, which comes into play only in the last part of the test.
    TZoomHistory history(5);
    // Reset leaves one entry, the view shown, so there is nothing to go back to.
    history.Reset(view(0));
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_FALSE(history.Back());
    history.Record(view(1));
    history.Record(view(2));
    history.Record(view(2)); // the same view again adds nothing
    EXPECT_EQ(history.Size(), 3u);
    EXPECT_EQ(history.Back(), view(1));
    EXPECT_EQ(history.Back(), view(0));
    // At the oldest entry Back gives nothing and the position stays, so the Forward that follows
    // leads to view 1.
    EXPECT_FALSE(history.Back());
    EXPECT_EQ(history.Forward(), view(1));
    EXPECT_TRUE(history.CanGoForward());
    history.Record(view(1)); // the view shown: nothing ahead is lost
    EXPECT_TRUE(history.CanGoForward());
    history.Record(view(3));
    EXPECT_FALSE(history.CanGoForward()) << "a new view after going back drops the ones ahead";
    // Views 0, 1 and 3: view 2 was ahead and made way for view 3.
    EXPECT_EQ(history.Size(), 3u);
    EXPECT_EQ(history.Back(), view(1));

    // Value axes fixed or not, and the Y-axis choice, make another view.
    TViewState fixed = view(1);
    // Same time range as view 1, which is the one shown now, so only the fixed value axes can make
    // this a new entry.
    fixed.Values = std::vector<std::pair<double, double>>{{0, 100}, {10, 30}, {0, 5}};
    history.Record(fixed);
    // Differs from the entry before it in the value axes and the Y-axis choice. Had it counted as
    // the same view, Back would lead to view 1 and not to fixed.
    TViewState chosen = fixed;
    chosen.Values.reset();
    chosen.YAxisChoice = 4;
    history.Record(chosen);
    EXPECT_EQ(history.Back(), fixed);

    // Bounded: the oldest go first.
    history.Reset(view(0));
    // Ten views go into five places, which leaves 5 to 9 with 9 shown. Four steps back then lead
    // through 8, 7, 6 and 5.
    for (int i = 1; i <= 9; ++i)
        history.Record(view(i));
    EXPECT_EQ(history.Size(), 5u);
    for (int i = 8; i >= 5; --i)
        EXPECT_EQ(history.Back(), view(i));
    EXPECT_FALSE(history.CanGoBack()) << "views 0 to 4 were dropped";
}

TEST(ZoomHistory, AGesturesViewsAreOneEntry) {
    const auto view = [](double from) { return TViewState{from, from + 10, std::nullopt, 0}; };
    TZoomHistory history;
    history.Reset(view(0));
    // The second argument identifies the gesture. The first view of gesture 7 is a new entry after
    // view 0, and the next two each replace it, which leaves views 0 and 3.
    history.Record(view(1), 7);
    history.Record(view(2), 7);
    history.Record(view(3), 7);
    EXPECT_EQ(history.Size(), 2u) << "one turn of the wheel";
    EXPECT_EQ(history.Current(), view(3));
    history.Record(view(4), 8);
    EXPECT_EQ(history.Size(), 3u) << "another gesture";
    // A view without a gesture number stands between two of gesture 8, so view 6 cannot replace
    // view 4. The entries are now 0, 3, 4, 5 and 6.
    history.Record(view(5));
    history.Record(view(6), 8);
    EXPECT_EQ(history.Size(), 5u) << "a gesture goes on only from its own latest view";
    EXPECT_EQ(history.Back(), view(5));
    // Same gesture number as view 6, but view 5 is shown now. View 6 is dropped as lying ahead and
    // view 7 is added, so the size stays 5; replacing view 5 would have made it 4.
    history.Record(view(7), 8);
    EXPECT_EQ(history.Size(), 5u);
    EXPECT_EQ(history.Back(), view(5)) << "after going back a run starts anew";
    // The first view of a set of data is never replaced.
    history.Reset(view(0));
    // The number 0 does not join views as 7 did: views 0, 1 and 2 stay three entries.
    history.Record(view(1), 0);
    history.Record(view(2), 0);
    EXPECT_EQ(history.Size(), 3u);
}

TEST(AxisRanges, TypedRangesAreCheckedBeforeAnythingChanges) {
    // Wall seconds at the given minute and second after 10:00 on the day the cases use.
    const auto at = [](int min, int sec) {
        return WallSeconds(EncodeDateTime(2024, 5, 20, 10, min, sec, 0));
    };
    TAxisRangesChoice choice;
    // The data limits are inclusive: 10:00:00 to 10:30:00 is accepted, while one second outside at
    // either end is refused.
    choice.DataFrom = at(0, 0);
    choice.DataTo = at(30, 0);
    choice.From = at(0, 0);
    choice.To = at(30, 0);
    // Two steps of 60 s. A range of exactly 120 s, 10:05:00 to 10:07:00, is accepted and one of
    // 119 s is refused.
    choice.ShortestRange = 120;
    const QLocale c = QLocale::c(), german(QLocale::German, QLocale::Germany);
    using TValues = std::optional<std::pair<double, double>>;
    // The accepted rows come first. They also show that spaces around a text are ignored, that a T
    // may stand between date and time, and that the German locale reads both "1,5" and "1.5" as
    // 1.5. A grouped number such as "1.000,5" is refused.
    const struct {
        const char *From, *To, *ValueFrom, *ValueTo;
        QLocale Locale;
        // Compared only for accepted rows; the refused ones carry 0 as a filler.
        TWallSeconds ExpectFrom, ExpectTo;
        // Two empty or blank value fields mean no value range. One empty and one filled is an
        // error.
        TValues Values;
        const char* Error; // a part of the reason; none when accepted
    } cases[] = {
        {"2024-05-20 10:05:00", "2024-05-20 10:15:00", "", "", c, at(5, 0), at(15, 0), {}, nullptr},
        {"2024-05-20T10:05:00",
         " 2024-05-20 10:07:00 ",
         "",
         "  ",
         c,
         at(5, 0),
         at(7, 0),
         {},
         nullptr},
        {"2024-05-20 10:00:00", "2024-05-20 10:30:00", "0", "100", c, at(0, 0), at(30, 0),
         std::make_pair(0.0, 100.0), nullptr},
        {"2024-05-20 10:00:00", "2024-05-20 10:30:00", "-5.5", "12", c, at(0, 0), at(30, 0),
         std::make_pair(-5.5, 12.0), nullptr},
        {"2024-05-20 10:00:00", "2024-05-20 10:30:00", "1,5", "2,5", german, at(0, 0), at(30, 0),
         std::make_pair(1.5, 2.5), nullptr},
        {"2024-05-20 10:00:00", "2024-05-20 10:30:00", "1.5", "2", german, at(0, 0), at(30, 0),
         std::make_pair(1.5, 2.0), nullptr},
        {"20.05.2024 10:05",
         "2024-05-20 10:15:00",
         "",
         "",
         c,
         0,
         0,
         {},
         "Type the times as yyyy-MM-dd HH:mm:ss, for example 2024-05-20 10:00:00."},
        {"2024-05-20 10:05:00", "2024-05-20 25:00:00", "", "", c, 0, 0, {}, "Type the times as"},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:05:00",
         "",
         "",
         c,
         0,
         0,
         {},
         "The time range must end after it begins."},
        {"2024-05-20 10:15:00",
         "2024-05-20 10:05:00",
         "",
         "",
         c,
         0,
         0,
         {},
         "must end after it begins"},
        {"2024-05-20 09:59:59",
         "2024-05-20 10:05:00",
         "",
         "",
         c,
         0,
         0,
         {},
         "The time range must lie inside the data plotted, 2024-05-20 10:00:00 to 2024-05-20 "
         "10:30:00."},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:30:01",
         "",
         "",
         c,
         0,
         0,
         {},
         "inside the data plotted"},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:06:59",
         "",
         "",
         c,
         0,
         0,
         {},
         "The time range must span at least two time steps (2 min 00 s)."},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:07:00",
         "",
         "100",
         c,
         0,
         0,
         {},
         "Type the value range as two numbers, such as 0 and 1000.5, or leave both empty"},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:07:00",
         "abc",
         "100",
         german,
         0,
         0,
         {},
         "such as 0 and 1000,5"},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:07:00",
         "100",
         "50",
         c,
         0,
         0,
         {},
         "The value range must end above where it begins."},
        {"2024-05-20 10:05:00",
         "2024-05-20 10:07:00",
         "1.000,5",
         "2000",
         german,
         0,
         0,
         {},
         "Type the value range as two numbers"},
    };
    for (const auto& k : cases) {
        const TAxisRangesCheck check =
            CheckAxisRanges(choice, k.From, k.To, k.ValueFrom, k.ValueTo, k.Locale);
        const std::string what =
            std::string(k.From) + " / " + k.To + " / " + k.ValueFrom + " / " + k.ValueTo;
        // A refusal gives a reason and no ranges, so nothing half-checked can be applied.
        if (k.Error) {
            EXPECT_FALSE(check.Ranges) << what;
            EXPECT_TRUE(check.Error.contains(QString::fromUtf8(k.Error)))
                << what << ": " << check.Error.toStdString();
            continue;
        }
        // Fatal, because the ranges are dereferenced below.
        ASSERT_TRUE(check.Ranges) << what << ": " << check.Error.toStdString();
        EXPECT_EQ(check.Ranges->From, k.ExpectFrom) << what;
        EXPECT_EQ(check.Ranges->To, k.ExpectTo) << what;
        EXPECT_EQ(check.Ranges->Values, k.Values) << what;
    }
}

/*
 * Keeps the two cursors' places on the timeline and builds the texts of their read-out.
 * TExploreCursors stores only part and step positions, so the timeline is passed in whenever a
 * move or a time is needed. CursorReadout turns the positions into times, has SummariseSteps work
 * out the figures between them and formats one row per series. The positions are indexes into one
 * timeline and mean nothing in another, so Clear must come before a different one is used.
 */
#include "ExploreCursors.h"

#include <cmath>
#include <cstdlib>

namespace pyralo {

namespace {

TStepField fieldOf(TStatistic statistic) {
    switch (statistic) {
    case TStatistic::Min:
        return TStepField::Min;
    case TStatistic::Max:
        return TStepField::Max;
    case TStatistic::Avg:
        return TStepField::Avg;
    }
    // Reached only by a value outside the enumerators; it is treated as the average.
    return TStepField::Avg;
}

QString stepsText(size_t steps, const QLocale& locale) {
    return steps == 1 ? QStringLiteral("1 step")
                      : QStringLiteral("%1 steps").arg(locale.toString(qulonglong(steps)));
}

} // namespace

void TExploreCursors::Clear() {
    FSpots = {};
    FActive = TCursorId::A;
}

void TExploreCursors::Place(TCursorId Id, TCursorSpot Spot) {
    FSpots[index(Id)] = Spot;
    FActive = Id;
}

void TExploreCursors::SwitchActive() {
    if (!AnyPlaced())
        return;
    const TCursorId other = FActive == TCursorId::A ? TCursorId::B : TCursorId::A;
    // With A on step 7 and B not placed, B starts on step 7 too, and the next move takes B away
    // while A stays.
    if (!FSpots[index(other)])
        FSpots[index(other)] = FSpots[index(FActive)];
    FActive = other;
}

// Moves nothing and returns false when the active cursor is not placed, when StepFrom finds no
// step, or when the step found is the one it already stands on.
bool TExploreCursors::MoveActive(const TExplorerTimeline& Timeline, long Steps) {
    std::optional<TCursorSpot>& spot = FSpots[index(FActive)];
    if (!spot)
        return false;
    const auto to = Timeline.StepFrom(spot->Part, spot->Step, Steps);
    if (!to)
        return false;
    const TCursorSpot moved{to->first, to->second};
    if (moved == *spot)
        return false;
    *spot = moved;
    return true;
}

QString CursorName(TCursorId Id) {
    return Id == TCursorId::A ? QStringLiteral("A") : QStringLiteral("B");
}

// Spot.Part is used as an index unchecked, so Spot must come from this same timeline. A step start
// that is not a whole second is rounded to the nearest one.
TWallSeconds CursorTime(const TExplorerTimeline& Timeline, const TCursorSpot& Spot) {
    return static_cast<TWallSeconds>(
        std::llround(Timeline.Parts()[Spot.Part].Grid.StepStart(Spot.Step)));
}

// Works on the absolute value and puts the sign back at the end. The leading unit is unpadded and
// the later ones have two digits: 93784 gives "1 d 02 h 03 min 04 s", the hours being 93784 / 3600
// = 26, less one full day.
QString ExactDurationText(TWallSeconds Seconds, const QLocale& Locale) {
    const TWallSeconds s = Seconds < 0 ? -Seconds : Seconds;
    const auto two = [](TWallSeconds v) {
        return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    };
    QString text;
    if (s < 60)
        text = QStringLiteral("%1 s").arg(s);
    else if (s < 3600)
        text = QStringLiteral("%1 min %2 s").arg(s / 60).arg(two(s % 60));
    else if (s < 86400)
        text = QStringLiteral("%1 h %2 min %3 s").arg(s / 3600).arg(two(s / 60 % 60), two(s % 60));
    else
        text = QStringLiteral("%1 d %2 h %3 min %4 s")
                   .arg(Locale.toString(qlonglong(s / 86400)))
                   .arg(two(s / 3600 % 24), two(s / 60 % 60), two(s % 60));
    // A true minus sign: a hyphen reads as a dash between two times.
    return Seconds < 0 ? QString(QChar(0x2212)) + text : text;
}

TCursorReadout CursorReadout(const TExplorerTimeline& Timeline,
                             const std::vector<TMeasurementSerie>& Series,
                             const TExploreCursors& Cursors,
                             const std::array<bool, SeriesCount>& Shown, const QLocale& Locale) {
    TCursorReadout readout;
    if (!Cursors.AnyPlaced())
        return readout;
    // Dereferences the spot, so it may be called only for a cursor that is placed.
    const auto timeOf = [&](TCursorId id) { return CursorTime(Timeline, *Cursors.Spot(id)); };
    // With a single cursor there is no span to summarise: the heading tells how to place the other
    // one, and Rows stays empty.
    if (!Cursors.BothPlaced()) {
        const TCursorId placed = Cursors.Spot(TCursorId::A) ? TCursorId::A : TCursorId::B;
        const TCursorId other = placed == TCursorId::A ? TCursorId::B : TCursorId::A;
        readout.Heading =
            QStringLiteral("%1 %2\n%3 is not placed: press %3 on the plot (or Ctrl+%4 there), "
                           "or Space to put it on %1")
                .arg(CursorName(placed), WallSecondsText(timeOf(placed)), CursorName(other),
                     other == TCursorId::A ? QStringLiteral("click")
                                           : QStringLiteral("right-click"));
        return readout;
    }

    // Pointers into Series, one per timeline part and in the timeline's order; part.Registration
    // is the index into Series.
    std::vector<const TMeasurementSerie*> plotted;
    for (const TTimelinePart& part : Timeline.Parts())
        plotted.push_back(&Series[part.Registration]);
    std::vector<TStepColumn> columns;
    std::vector<size_t> shownSeries;
    for (size_t i = 0; i < SeriesCount; ++i) {
        const TSeriesDef& def = ExplorerSeries()[i];
        // One plotted registration with the channel is enough to keep the series.
        bool recorded = false;
        for (const TMeasurementSerie* serie : plotted)
            recorded = recorded || serie->ActiveChannels(def.Channel);
        if (!Shown[i] || !recorded)
            continue;
        // Both lists grow together, so a column's position leads back to its series: if only
        // series 0 and 2 pass, column 1 belongs to series 2.
        columns.push_back({def.Channel, fieldOf(def.Statistic)});
        shownSeries.push_back(i);
    }
    // B may stand before A. The times are passed on unsorted, and b - a then shows as a negative
    // duration.
    const TWallSeconds a = timeOf(TCursorId::A), b = timeOf(TCursorId::B);
    const TStepsBetween between = SummariseSteps(plotted, a, b, columns);

    readout.Heading =
        QStringLiteral("A %1   B %2   \u0394t (B \u2212 A) %3\n"
                       "%4 (%5 of data), A's and B's included; the keys move %6")
            .arg(WallSecondsText(a), WallSecondsText(b), ExactDurationText(b - a, Locale),
                 stepsText(between.Steps, Locale), ExactDurationText(between.Seconds, Locale),
                 CursorName(Cursors.Active()));
    for (size_t c = 0; c < columns.size(); ++c) {
        const TStepSummary& s = between.Columns[c];
        const TSeriesDef& def = ExplorerSeries()[shownSeries[c]];
        TCursorRow row;
        row.Series = shownSeries[c];
        row.Name = QString::fromLatin1(def.LegendText);
        // The series' own step count, which is kept apart from the total in the heading.
        row.Steps = Locale.toString(qulonglong(s.Steps));
        if (s.HasData()) {
            // Counts are whole; their mean is not.
            const int decimals = def.Channel == stPulse ? 0 : 2;
            row.Min = Locale.toString(s.Min, 'f', decimals);
            row.Mean = Locale.toString(s.Mean, 'f', 2);
            row.Max = Locale.toString(s.Max, 'f', decimals);
        } else {
            // Without data in the span there are no figures to show, so an en dash stands in for
            // all three.
            row.Min = row.Mean = row.Max = QString(QChar(0x2013));
        }
        readout.Rows.push_back(row);
    }
    return readout;
}

} // namespace pyralo

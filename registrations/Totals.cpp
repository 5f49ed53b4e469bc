/*
 * Adds up recorded step averages and pulse counts per hour, day or month of the instrument's
 * clock, and collects notes on what was left out. The overloads of ComputeTotals for a parser and
 * for a list of registrations lead to the one taking pieces. That one places the pieces on the
 * clock, sorts them, fixes the columns and limits the number of periods before a TTotalsBuilder
 * sums the steps. The builder keeps its rows by period start and gives them up in finish, which
 * must come last. Times are whole seconds since 1970 and may be negative, hence floorDiv instead
 * of plain division.
 */
#include "Totals.h"

#include "ExportLayout.h"
#include "WallClock.h"

#include <algorithm>
#include <array>
#include <map>

namespace pyralo {

namespace {

constexpr TClockSeconds SecondsPerDay = 86400;
constexpr TClockSeconds SecondsPerHour = 3600;
// 1899-12-30 to 1970-01-01 in days.
constexpr double UnixEpochDays = 25569.0;

// Rounds towards minus infinity, where the language's own division rounds towards zero. One second
// before 1970, -1 / 86400 gives 0 with a remainder of -1; the signs differ, so the result is day
// -1 and not day 0.
TClockSeconds floorDiv(TClockSeconds a, TClockSeconds b) {
    const TClockSeconds q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A month counts as 28 days, its least length, so an estimate that divides by this can come out
// too high but not too low.
TClockSeconds ShortestPeriod(TTotalsPeriod per) {
    return per == TTotalsPeriod::Hour  ? SecondsPerHour
           : per == TTotalsPeriod::Day ? SecondsPerDay
                                       : 28 * SecondsPerDay;
}

// Past 9999-12-31 no date can be written; steps beyond are left out.
const TClockSeconds CalendarEnd = DaysFromCivil(10000, 1, 1) * SecondsPerDay;

// Start of the period that holds t. Hours and days are plain multiples because second 0 is a
// midnight; months differ in length, so they go through the calendar date.
TClockSeconds periodStart(TTotalsPeriod per, TClockSeconds t) {
    switch (per) {
    case TTotalsPeriod::Hour:
        return floorDiv(t, SecondsPerHour) * SecondsPerHour;
    case TTotalsPeriod::Day:
        return floorDiv(t, SecondsPerDay) * SecondsPerDay;
    case TTotalsPeriod::Month: {
        const TCivilDate c = CivilFromDays(floorDiv(t, SecondsPerDay));
        return DaysFromCivil(c.Year, c.Month, 1) * SecondsPerDay;
    }
    }
    return t;
}

// End of the period, exclusive, and so also the start of the next one. For hours and days, start
// must already be a period start, since only the length is added.
TClockSeconds periodEnd(TTotalsPeriod per, TClockSeconds start) {
    switch (per) {
    case TTotalsPeriod::Hour:
        return start + SecondsPerHour;
    case TTotalsPeriod::Day:
        return start + SecondsPerDay;
    case TTotalsPeriod::Month: {
        const TCivilDate c = CivilFromDays(floorDiv(start, SecondsPerDay));
        // December has no month 13 to ask for, so its end is 1 January of the following year.
        return (c.Month == 12 ? DaysFromCivil(c.Year + 1, 1, 1)
                              : DaysFromCivil(c.Year, c.Month + 1, 1)) *
               SecondsPerDay;
    }
    }
    return start;
}

std::optional<TClockSeconds> startSeconds(const TClockDateTime& c) {
    TDateTime unused;
    // The encoding serves only as a check that the fields form a valid date and time. The seconds
    // are then counted in integers, free of the rounding of a fractional day.
    if (!TryEncodeDateTime(c.Year, c.Mon, c.Day, c.Hour, c.Min, c.Sec, 0, unused))
        return std::nullopt;
    return DaysFromCivil(c.Year, c.Mon, c.Day) * SecondsPerDay + c.Hour * SecondsPerHour +
           c.Min * 60 + c.Sec;
}

// AvgValue of a measuring record and the count of a pulse record, little-endian
// (the compiler makes one load of each on a little-endian host).
int32_t averageHundredths(const TSampleData& d) {
    // The average follows the minimum and maximum, 4 bytes each.
    const uint8_t* b = d.Data.data() + 8;
    // The bytes are widened to unsigned before shifting, so the top one cannot overflow a signed
    // value; the last cast brings the sign back. Bytes 9C FF FF FF give -100, an average of -1.00.
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                   (uint32_t(b[3]) << 24));
}

uint64_t pulseCount(const TSampleData& d) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | d.Data[size_t(i)];
    return v;
}

// A recorded channel that is totalled: where its record lies in a step and what
// turns the sum of hundredths x seconds into its unit.
struct TChannelPlan {
    // Position is the channel's index within a step of this registration; Column is the index into
    // the builder's columns and into the Cells of a row. The first may differ between
    // registrations, the second is shared.
    size_t Position = 0;
    size_t Column = 0;
    bool Pulse = false;
    double Divisor = 1; // 100 x time base
};

// The integral unit of a channel, or nothing when it is not totalled.
std::optional<QString> totalledUnit(const TMeasurementSerie& serie, TSensorType channel) {
    // Decided before the header is looked at, so a pulse input is totalled even with an empty unit
    // or a time base of 0.
    if (channel == stPulse)
        return QStringLiteral("pulses");
    const TSensorUnitInfo& info = serie.Header().UnitInfo[channel];
    // Trimmed so that units differing only in surrounding blanks end up in one column.
    const QString unit = textField(info.IntegralUnit).trimmed();
    if (unit.isEmpty() || info.IntTimebase == 0)
        return std::nullopt;
    return unit;
}

// Gathers registrations into shared rows: two that touch the same period add to the same cells.
// finish moves the columns out, and rowFor sizes new rows by them, so nothing may be added
// afterwards.
class TTotalsBuilder {
public:
    TTotalsBuilder(TTotalsPeriod per, std::vector<TTotalsColumn> columns)
        : FPer(per), FColumns(std::move(columns)) {}

    // Walks the steps with n as the number done and t as the clock time of step n. The interval
    // must not be 0, since it divides here. Per hour, with 600 s steps from 13:25, 2100 s remain,
    // so 3 steps are summed whole; the next, at 13:55, has 300 s left and is split 300 to 300.
    void add(const TMeasurementSerie& serie, TClockSeconds start, size_t first, size_t steps,
             const std::vector<TChannelPlan>& plans) {
        const TClockSeconds interval = serie.Header().Interval;
        const size_t channels = serie.ChannelOrder().size();
        // Records lie step after step, one per recorded channel, so skipping steps means skipping
        // that many times the channel count.
        const TSampleData* records = serie.Samples().Records().data() + first * channels;
        // Hundredths are summed as integers, without rounding. The steps of a sweep share one
        // interval, so a single multiplication after the sum is enough.
        std::vector<int64_t> sums(plans.size());
        std::vector<double> pulses(plans.size());
        size_t n = 0;
        TClockSeconds t = start;
        while (n < steps) {
            const TClockSeconds ps = periodStart(FPer, t), pe = periodEnd(FPer, ps);
            // The steps that lie wholly in this period, summed in one sweep.
            const size_t whole = std::min<size_t>(steps - n, size_t((pe - t) / interval));
            if (whole > 0) {
                std::fill(sums.begin(), sums.end(), 0);
                std::fill(pulses.begin(), pulses.end(), 0.0);
                for (size_t k = n; k < n + whole; ++k) {
                    const TSampleData* step = records + k * channels;
                    for (size_t p = 0; p < plans.size(); ++p) {
                        if (plans[p].Pulse)
                            pulses[p] += double(pulseCount(step[plans[p].Position]));
                        else
                            sums[p] += averageHundredths(step[plans[p].Position]);
                    }
                }
                TTotalsRow& row = rowFor(ps, pe);
                for (size_t p = 0; p < plans.size(); ++p) {
                    TTotalsCell& cell = row.Cells[plans[p].Column];
                    // With a time base of 3600 the divisor is 360000: one step of 600 s at 500.00,
                    // stored as 50000, adds 50000 x 600 / 360000 = 83.33.
                    cell.Total += plans[p].Pulse
                                      ? pulses[p]
                                      : double(sums[p]) * double(interval) / plans[p].Divisor;
                    cell.CoveredSeconds += TClockSeconds(whole) * interval;
                }
                n += whole;
                t += TClockSeconds(whole) * interval;
                continue;
            }
            // This step crosses the period's end: each period it touches gets the
            // share of its seconds.
            const TSampleData* step = records + n * channels;
            const TClockSeconds stepEnd = t + interval;
            // An interval longer than the period can touch more than two of them. Per hour, a 3 h
            // step from 00:30 is cut into 1800, 3600, 3600 and 1800 s.
            for (TClockSeconds a = t; a < stepEnd;) {
                const TClockSeconds aps = periodStart(FPer, a), ape = periodEnd(FPer, aps);
                const TClockSeconds b = std::min(ape, stepEnd), portion = b - a;
                TTotalsRow& row = rowFor(aps, ape);
                for (const TChannelPlan& plan : plans) {
                    TTotalsCell& cell = row.Cells[plan.Column];
                    const TSampleData& record = step[plan.Position];
                    // A pulse count is shared out by seconds too, so totals can be fractional: 5
                    // pulses in a step cut in half give 2.5 to either side.
                    cell.Total +=
                        plan.Pulse
                            ? double(pulseCount(record)) * double(portion) / double(interval)
                            : double(int64_t(averageHundredths(record)) * portion) / plan.Divisor;
                    cell.CoveredSeconds += portion;
                }
                a = b;
            }
            ++n;
            t = stepEnd;
        }
    }

    TTotals finish(QStringList notes) {
        TTotals totals;
        totals.Per = FPer;
        totals.Columns = std::move(FColumns);
        totals.Rows.reserve(FRows.size());
        // The map runs in ascending order of period start, which gives the rows their order and
        // lets gapNotes compare neighbours.
        for (auto& [start, row] : FRows)
            totals.Rows.push_back(std::move(row));
        notes << gapNotes(totals.Rows);
        totals.Notes = std::move(notes);
        return totals;
    }

private:
    // An existing row comes back as it is. A new one gets a cell for every column at once, because
    // add indexes the cells directly; columns without data keep 0 covered seconds.
    TTotalsRow& rowFor(TClockSeconds start, TClockSeconds end) {
        auto [it, added] = FRows.try_emplace(start);
        if (added) {
            it->second.Start = start;
            it->second.End = end;
            it->second.Cells.resize(FColumns.size());
        }
        return it->second;
    }

    // Names the runs of periods missing between two rows; time before the first row or after the
    // last is not mentioned. Hourly rows ending at 13:00 and starting again at 16:00 give first
    // 13:00, last 15:00 and a count of 3.
    QStringList gapNotes(const std::vector<TTotalsRow>& rows) const {
        QStringList notes;
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].Start == rows[i - 1].End)
                continue;
            const TClockSeconds first = rows[i - 1].End;
            TClockSeconds last = first;
            int64_t count = 0;
            // Steps from period to period instead of dividing, because months have no fixed
            // length.
            for (TClockSeconds p = first; p < rows[i].Start; p = periodEnd(FPer, p), ++count)
                last = p;
            const QString unit = FPer == TTotalsPeriod::Hour  ? QStringLiteral("hour")
                                 : FPer == TTotalsPeriod::Day ? QStringLiteral("day")
                                                              : QStringLiteral("month");
            const QString span = count == 1 ? TotalsPeriodLabel(FPer, first)
                                            : QStringLiteral("%1 to %2")
                                                  .arg(TotalsPeriodLabel(FPer, first),
                                                       TotalsPeriodLabel(FPer, last));
            notes << QStringLiteral("No data for %1 (%2 %3%4).")
                         .arg(span)
                         .arg(count)
                         .arg(unit, count == 1 ? QString() : QStringLiteral("s"));
        }
        return notes;
    }

    TTotalsPeriod FPer;
    std::vector<TTotalsColumn> FColumns;
    std::map<TClockSeconds, TTotalsRow> FRows;
};

QString startText(const TMeasurementSerie& serie) {
    return DateTimeText(serie.StartDateTime());
}

} // namespace

QString TotalsPeriodName(TTotalsPeriod Per) {
    switch (Per) {
    case TTotalsPeriod::Hour:
        return QStringLiteral("hour");
    case TTotalsPeriod::Day:
        return QStringLiteral("day");
    case TTotalsPeriod::Month:
        return QStringLiteral("month");
    }
    return {};
}

// The match is exact, case included, and anything else gives nothing. A new period has to be added
// to this list as well as to TotalsPeriodName.
std::optional<TTotalsPeriod> TotalsPeriodFromName(const QString& Name) {
    for (TTotalsPeriod per : {TTotalsPeriod::Hour, TTotalsPeriod::Day, TTotalsPeriod::Month})
        if (Name == TotalsPeriodName(per))
            return per;
    return std::nullopt;
}

QString TotalsPerText(TTotalsPeriod Per) {
    return QStringLiteral("per ") + TotalsPeriodName(Per);
}

TDateTime ClockSecondsToDateTime(TClockSeconds Seconds) {
    // Whole days and the seconds of the day apart, so the fraction is exact enough
    // to decode back to the same second.
    const TClockSeconds days = floorDiv(Seconds, SecondsPerDay);
    // 129600 s is 1 day and 43200 s, which gives 1 + 25569 + 0.5 = 25570.5.
    return double(days) + UnixEpochDays +
           double(Seconds - days * SecondsPerDay) / double(SecondsPerDay);
}

QString TotalsColumnHeading(const TTotalsColumn& Column) {
    // Both texts go in with one call, so a percent sign followed by a digit in a title cannot be
    // taken for a placeholder.
    return QStringLiteral("%1 (%2)").arg(ChannelTitle(Column.Channel), Column.Unit);
}

double TTotalsRow::Share(size_t Column) const {
    // A row whose period has no length gives 0 instead of a division by zero. In a day, 21600
    // covered seconds give 0.25.
    return End > Start ? double(Cells[Column].CoveredSeconds) / double(End - Start) : 0.0;
}

QString TotalsPeriodLabel(TTotalsPeriod Per, TClockSeconds Start) {
    const TClockSeconds day = floorDiv(Start, SecondsPerDay);
    const TCivilDate c = CivilFromDays(day);
    // Since day is rounded down, the rest is never negative and the hour stays within 0 to 23
    // before 1970 as well.
    const int hour = int((Start - day * SecondsPerDay) / SecondsPerHour);
    switch (Per) {
    case TTotalsPeriod::Hour:
        return QString::asprintf("%04lld-%02d-%02d %02d:00", static_cast<long long>(c.Year),
                                 c.Month, c.Day, hour);
    case TTotalsPeriod::Day:
        return QString::asprintf("%04lld-%02d-%02d", static_cast<long long>(c.Year), c.Month,
                                 c.Day);
    case TTotalsPeriod::Month:
        return QString::asprintf("%04lld-%02d", static_cast<long long>(c.Year), c.Month);
    }
    return {};
}

// The pointers are needed only during the call: the result holds numbers and texts, no reference
// to a registration.
TTotals ComputeTotals(const TParser& Parser, TTotalsPeriod Per) {
    std::vector<const TMeasurementSerie*> series;
    for (const TMeasurementSerie& serie : Parser.MeasurementSeries())
        series.push_back(&serie);
    return ComputeTotals(series, Per);
}

TTotals ComputeTotals(std::span<const TMeasurementSerie* const> Series, TTotalsPeriod Per) {
    std::vector<TTotalsPiece> pieces;
    pieces.reserve(Series.size());
    for (const TMeasurementSerie* serie : Series)
        pieces.push_back({serie});
    return ComputeTotals(pieces, Per);
}

TTotals ComputeTotals(std::span<const TTotalsPiece> Pieces, TTotalsPeriod Per) {
    QStringList notes;
    struct TPlaced {
        const TMeasurementSerie* Serie;
        TClockSeconds Start; // of its first step
        size_t First;
        size_t Steps;
    };
    std::vector<TPlaced> placed;
    int withoutStart = 0;
    for (const TTotalsPiece& piece : Pieces) {
        const TMeasurementSerie* serie = piece.Serie;
        // An empty piece is dropped without a note. The test also keeps the subtraction of
        // FirstStep below from wrapping around.
        if (piece.FirstStep >= serie->StepCount() || piece.StepCount == 0)
            continue;
        const std::optional<TClockSeconds> start = startSeconds(serie->Header().Start);
        if (!start) {
            ++withoutStart;
            continue;
        }
        const TClockSeconds interval = serie->Header().Interval;
        // Left in, it would make the builder divide by zero.
        if (interval == 0) {
            notes << QStringLiteral(
                         "The registration started %1 has an interval of 0 s: its steps cover "
                         "no time, so it is left out of the totals.")
                         .arg(startText(*serie));
            continue;
        }
        // A piece starts later than its registration: from 12:00, with FirstStep 6 and 600 s
        // steps, the first step counted is at 13:00.
        const TClockSeconds first = *start + TClockSeconds(piece.FirstStep) * interval;
        // Compares what remains with what was asked for; adding FirstStep to a StepCount of
        // SIZE_MAX would overflow.
        size_t steps = std::min(serie->StepCount() - piece.FirstStep, piece.StepCount);
        if (first + TClockSeconds(steps) * interval > CalendarEnd) {
            // Only steps ending by the calendar's end stay: 1500 s of room at 600 s a step leaves
            // 2. A piece that starts beyond it has negative room, which is raised to 0 steps.
            steps = size_t(std::max<TClockSeconds>(CalendarEnd - first, 0) / interval);
            notes << QStringLiteral(
                         "The registration started %1 runs past the year 9999; its steps from "
                         "then on are left out of the totals.")
                         .arg(startText(*serie));
        }
        placed.push_back({serie, first, piece.FirstStep, steps});
    }
    if (withoutStart == 1)
        notes << QStringLiteral(
            "1 registration has no valid start time; it is left out of the totals.");
    else if (withoutStart > 1)
        notes << QStringLiteral(
                     "%1 registrations have no valid start time; they are left out of the totals.")
                     .arg(withoutStart);
    // The overlap search below relies on ascending starts. Pieces with equal starts keep the
    // caller's order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const TPlaced& a, const TPlaced& b) { return a.Start < b.Start; });

    // The columns: each totalled channel in each integral unit it comes with, in
    // channel order. What is left out is counted per channel for the notes.
    std::vector<TTotalsColumn> columns;
    std::array<int, SensorTypeCount> recorded{}, leftOut{};
    for (const TPlaced& p : placed) {
        for (TSensorType channel : p.Serie->ChannelOrder()) {
            ++recorded[channel];
            const std::optional<QString> unit = totalledUnit(*p.Serie, channel);
            if (!unit) {
                ++leftOut[channel];
                continue;
            }
            // Totals in different units cannot be added, so a channel whose unit changes between
            // registrations gets a column for each unit.
            const auto found =
                std::find_if(columns.begin(), columns.end(), [&](const TTotalsColumn& c) {
                    return c.Channel == channel && c.Unit == *unit;
                });
            if (found == columns.end())
                columns.push_back({channel, *unit});
        }
    }
    // Units of one channel stay in the order they were first met. The sort has to come before the
    // plans are made, since they store column indexes.
    std::stable_sort(
        columns.begin(), columns.end(),
        [](const TTotalsColumn& a, const TTotalsColumn& b) { return a.Channel < b.Channel; });
    for (size_t k = 0; k < SensorTypeCount; ++k) {
        if (leftOut[k] == 0)
            continue;
        const QString title = ChannelTitle(static_cast<TSensorType>(k));
        // Equal counts mean that no registration of the channel can be totalled, which gets the
        // shorter note.
        if (leftOut[k] == recorded[k])
            notes << QStringLiteral(
                         "%1 has no integral unit or no time base in its header; it is left out of "
                         "the totals.")
                         .arg(title);
        else
            notes << QStringLiteral(
                         "%1 has no integral unit or no time base in %2 of its %3 registrations; "
                         "those are left out of the totals.")
                         .arg(title)
                         .arg(leftOut[k])
                         .arg(recorded[k]);
    }

    // Registrations that share clock time: both measured, both counted.
    TClockSeconds latestEnd = 0;
    // Null until the first registration is seen, so the initial latestEnd of 0 is not compared
    // with a start, which may lie before 1970.
    const TMeasurementSerie* latest = nullptr;
    for (const TPlaced& p : placed) {
        const TClockSeconds end = p.Start + TClockSeconds(p.Steps) * p.Serie->Header().Interval;
        if (latest && p.Start < latestEnd)
            notes << QStringLiteral(
                         "The registrations started %1 and %2 overlap until %3 (was the clock set "
                         "back?); both are counted there.")
                         .arg(startText(*latest), startText(*p.Serie),
                              DateTimeText(ClockSecondsToDateTime(std::min(end, latestEnd))));
        // Keeps the registration that reaches furthest, not merely the one before. If A runs 0 to
        // 10 h, B 1 to 2 h and C 5 to 6 h, C is still found to overlap A.
        if (!latest || end > latestEnd) {
            latestEnd = end;
            latest = p.Serie;
        }
    }

    // A malformed download (a huge interval, steps over millennia) would ask for
    // more rows than memory holds; real ones stay far below this.
    double periods = 0;
    // An upper estimate of the periods with data, taken before any row exists. The 2 allows for
    // partly filled periods at both ends: a day of steps counts as 26 hours, and from 00:30 it
    // touches 25. The product is formed in doubles, so a huge interval cannot overflow it.
    for (const TPlaced& p : placed)
        periods += double(p.Steps) * p.Serie->Header().Interval / double(ShortestPeriod(Per)) + 2;
    if (periods > double(MaxTotalsPeriods)) {
        notes << QStringLiteral(
                     "The registrations span about %1 periods %2; at most %3 are totalled, so none "
                     "are: choose a longer period.")
                     .arg(QString::number(periods, 'f', 0), TotalsPerText(Per))
                     .arg(MaxTotalsPeriods);
        // With both lists empty the loop below does nothing, and the caller gets the notes without
        // columns or rows.
        columns.clear();
        placed.clear();
    }

    // The builder gets its own copy of the columns, because the loop still searches this one.
    TTotalsBuilder builder(Per, columns);
    for (const TPlaced& p : placed) {
        // Made anew for each registration, as the channel order and the time bases come from its
        // own data.
        std::vector<TChannelPlan> plans;
        const std::vector<TSensorType>& order = p.Serie->ChannelOrder();
        for (size_t position = 0; position < order.size(); ++position) {
            const std::optional<QString> unit = totalledUnit(*p.Serie, order[position]);
            if (!unit)
                continue;
            TChannelPlan plan;
            plan.Position = position;
            plan.Pulse = order[position] == stPulse;
            // For a pulse input this may be 0; add does not use the divisor there.
            plan.Divisor = 100.0 * p.Serie->Header().UnitInfo[order[position]].IntTimebase;
            // The search always succeeds: the columns were built from the same registrations with
            // the same totalledUnit.
            plan.Column =
                size_t(std::find_if(columns.begin(), columns.end(),
                                    [&](const TTotalsColumn& c) {
                                        return c.Channel == order[position] && c.Unit == *unit;
                                    }) -
                       columns.begin());
            plans.push_back(plan);
        }
        // Without plans, add would still create rows, with no data in any cell, and the gap notes
        // would then miss those periods.
        if (!plans.empty())
            builder.add(*p.Serie, p.Start, p.First, p.Steps, plans);
    }
    return builder.finish(std::move(notes));
}

} // namespace pyralo

#include "StepStatistics.h"

#include "ExportLayout.h"

#include <algorithm>

namespace pyralo {

namespace {

// Where a statistic lies in a record: TRegistrationSample holds MinValue,
// MaxValue and AvgValue as 32-bit hundredths; a pulse record its 64-bit count at 0.
size_t fieldOffset(TStepField field) {
    switch (field) {
    case TStepField::Min:
        return 0;
    case TStepField::Max:
        return 4;
    case TStepField::Avg:
        return 8;
    }
    return 8;
}

int32_t readI32(const uint8_t* b) {
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                   (uint32_t(b[3]) << 24));
}

uint64_t readU64(const uint8_t* b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

// A column that a registration records: its record within a step, the value's
// offset in it, and the running figures over the steps of that registration
// (hundredths stay whole numbers until the end; counts are summed as doubles,
// since a 64-bit count may not fit a signed sum).
struct TColumnRun {
    size_t Column = 0;
    size_t Position = 0;
    size_t Offset = 0;
    int64_t Lo = 0, Hi = 0, Sum = 0;
    double PulseLo = 0, PulseHi = 0, PulseSum = 0;
};

// The steps of Serie between Lo and Hi (Lo <= Hi), as [First, Last]; none when
// no step of it lies there.
std::optional<std::pair<size_t, size_t>> stepsBetween(const TMeasurementSerie& serie,
                                                      TWallSeconds lo, TWallSeconds hi) {
    const size_t count = serie.StepCount();
    const TWallSeconds interval = serie.Header().Interval;
    const TClockDateTime& c = serie.Header().Start;
    TDateTime start;
    if (count == 0 || interval <= 0 ||
        !TryEncodeDateTime(c.Year, c.Mon, c.Day, c.Hour, c.Min, c.Sec, 0, start))
        return std::nullopt;
    const TWallSeconds begin = WallSeconds(start);
    const TWallSeconds end = begin + static_cast<TWallSeconds>(count) * interval;
    // A step [s, s + interval) lies partly between them when s <= Hi and s + interval > Lo.
    if (hi < begin || lo >= end)
        return std::nullopt;
    const size_t first = lo <= begin ? 0 : static_cast<size_t>((lo - begin) / interval);
    const size_t last = std::min(count - 1, static_cast<size_t>((hi - begin) / interval));
    return std::make_pair(first, last);
}

} // namespace

QString StepColumnName(const TStepColumn& Column) {
    if (Column.Channel == stPulse)
        return ChannelTitle(stPulse);
    const QString field = Column.Field == TStepField::Min   ? ExportLabels::Minimum
                          : Column.Field == TStepField::Max ? ExportLabels::Maximum
                                                            : ExportLabels::Average;
    return ChannelTitle(Column.Channel) + QLatin1Char(' ') + field;
}

TStepsBetween SummariseSteps(std::span<const TMeasurementSerie* const> Series, TWallSeconds A,
                             TWallSeconds B, std::span<const TStepColumn> Columns) {
    const TWallSeconds lo = std::min(A, B), hi = std::max(A, B);
    TStepsBetween result;
    result.Columns.resize(Columns.size());
    // Sums of value x seconds, for the weighted mean.
    std::vector<double> weighted(Columns.size(), 0.0);
    std::vector<TColumnRun> measured, counted;
    for (const TMeasurementSerie* serie : Series) {
        const auto steps = stepsBetween(*serie, lo, hi);
        if (!steps)
            continue;
        const auto [first, last] = *steps;
        const size_t n = last - first + 1;
        const TWallSeconds interval = serie->Header().Interval;
        result.Steps += n;
        result.Seconds += static_cast<TWallSeconds>(n) * interval;
        measured.clear();
        counted.clear();
        for (size_t c = 0; c < Columns.size(); ++c) {
            const int position = serie->ChannelPosition(Columns[c].Channel);
            if (position < 0)
                continue;
            TColumnRun run;
            run.Column = c;
            run.Position = static_cast<size_t>(position);
            run.Offset = fieldOffset(Columns[c].Field);
            (Columns[c].Channel == stPulse ? counted : measured).push_back(run);
        }
        if (measured.empty() && counted.empty())
            continue;
        const size_t stride = serie->ChannelOrder().size();
        const TSampleData* records = serie->Samples().Records().data();
        // The first step starts every figure; then step after step, every column:
        // one pass over the records, which a year of data holds by the hundred
        // megabytes.
        const TSampleData* step = records + first * stride;
        for (TColumnRun& r : measured)
            r.Lo = r.Hi = readI32(step[r.Position].Data.data() + r.Offset);
        for (TColumnRun& r : counted)
            r.PulseLo = r.PulseHi = static_cast<double>(readU64(step[r.Position].Data.data()));
        for (size_t k = first; k <= last; ++k) {
            step = records + k * stride;
            for (TColumnRun& r : measured) {
                const int64_t v = readI32(step[r.Position].Data.data() + r.Offset);
                r.Lo = std::min(r.Lo, v);
                r.Hi = std::max(r.Hi, v);
                r.Sum += v;
            }
            for (TColumnRun& r : counted) {
                const auto v = static_cast<double>(readU64(step[r.Position].Data.data()));
                r.PulseLo = std::min(r.PulseLo, v);
                r.PulseHi = std::max(r.PulseHi, v);
                r.PulseSum += v;
            }
        }
        const auto merge = [&](size_t c, double lowest, double highest, double sum) {
            TStepSummary& s = result.Columns[c];
            s.Min = s.HasData() ? std::min(s.Min, lowest) : lowest;
            s.Max = s.HasData() ? std::max(s.Max, highest) : highest;
            s.Steps += n;
            s.Seconds += static_cast<TWallSeconds>(n) * interval;
            weighted[c] += sum * static_cast<double>(interval);
        };
        for (const TColumnRun& r : measured)
            merge(r.Column, r.Lo / 100.0, r.Hi / 100.0, static_cast<double>(r.Sum) / 100.0);
        for (const TColumnRun& r : counted)
            merge(r.Column, r.PulseLo, r.PulseHi, r.PulseSum);
    }
    for (size_t c = 0; c < Columns.size(); ++c)
        if (result.Columns[c].HasData())
            result.Columns[c].Mean = weighted[c] / static_cast<double>(result.Columns[c].Seconds);
    return result;
}

} // namespace pyralo

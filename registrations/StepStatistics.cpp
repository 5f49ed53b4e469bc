#include "StepStatistics.h"

#include "ExportLayout.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

double readValue(const TSampleData& record, size_t offset, bool pulse) {
    if (pulse) {
        uint64_t count = 0;
        for (int i = 7; i >= 0; --i)
            count = (count << 8) | record.Data[size_t(i)];
        return static_cast<double>(count);
    }
    const uint8_t* b = record.Data.data() + offset;
    const auto hundredths = int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) |
                                    (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    return hundredths / 100.0;
}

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
    for (const TMeasurementSerie* serie : Series) {
        const auto steps = stepsBetween(*serie, lo, hi);
        if (!steps)
            continue;
        const auto [first, last] = *steps;
        const size_t n = last - first + 1;
        const TWallSeconds interval = serie->Header().Interval;
        result.Steps += n;
        result.Seconds += static_cast<TWallSeconds>(n) * interval;
        const size_t stride = serie->ChannelOrder().size();
        const TSampleData* records = serie->Samples().Records().data();
        for (size_t c = 0; c < Columns.size(); ++c) {
            const int position = serie->ChannelPosition(Columns[c].Channel);
            if (position < 0)
                continue;
            const bool pulse = Columns[c].Channel == stPulse;
            const size_t offset = fieldOffset(Columns[c].Field);
            double lowest = std::numeric_limits<double>::infinity();
            double highest = -lowest, sum = 0;
            for (size_t k = first; k <= last; ++k) {
                const double v = readValue(records[k * stride + size_t(position)], offset, pulse);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
                sum += v;
            }
            TStepSummary& s = result.Columns[c];
            s.Min = s.HasData() ? std::min(s.Min, lowest) : lowest;
            s.Max = s.HasData() ? std::max(s.Max, highest) : highest;
            s.Steps += n;
            s.Seconds += static_cast<TWallSeconds>(n) * interval;
            weighted[c] += sum * static_cast<double>(interval);
        }
    }
    for (size_t c = 0; c < Columns.size(); ++c)
        if (result.Columns[c].HasData())
            result.Columns[c].Mean = weighted[c] / static_cast<double>(result.Columns[c].Seconds);
    return result;
}

} // namespace pyralo

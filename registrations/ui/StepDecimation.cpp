/*
 * Turns a visible time range into spans of step indices, and folds fine blocks of extremes into
 * coarse ones. The spans run from the first visible step to the last without gap or overlap, which
 * lets a reader append them one after another. Finish reads the fine level, so every fine block
 * must be filled before it runs.
 */
#include "StepDecimation.h"

#include <algorithm>

namespace pyralo {

void TStepPyramid::Finish() {
    constexpr size_t perCoarse = CoarseSteps / FineSteps;
    const size_t fine = Fine.Blocks();
    // Rounded up for a partial last block: 5000 steps make 79 fine blocks and so 2 coarse ones,
    // the second from 15 fine blocks.
    const size_t coarse = (fine + perCoarse - 1) / perCoarse;
    Coarse.Min.resize(coarse);
    Coarse.Max.resize(coarse);
    Coarse.MinAt.resize(coarse);
    Coarse.MaxAt.resize(coarse);
    for (size_t c = 0; c < coarse; ++c) {
        const size_t first = c * perCoarse, end = std::min(first + perCoarse, fine);
        size_t lo = first, hi = first;
        for (size_t b = first + 1; b < end; ++b) {
            if (Fine.Min[b] < Fine.Min[lo])
                lo = b;
            if (Fine.Max[b] > Fine.Max[hi])
                hi = b;
        }
        Coarse.Min[c] = Fine.Min[lo];
        Coarse.Max[c] = Fine.Max[hi];
        // The largest offset is 63 * 64 + 63 = 4095, which fits 16 bits.
        Coarse.MinAt[c] = static_cast<uint16_t>((lo - first) * FineSteps + Fine.MinAt[lo]);
        Coarse.MaxAt[c] = static_cast<uint16_t>((hi - first) * FineSteps + Fine.MaxAt[hi]);
    }
}

TColumnPlan PlanColumns(const TStepGrid& Grid, double Lo, double Hi, int Columns) {
    TColumnPlan plan;
    // Written as a negation so that a NaN limit also gives an empty plan.
    if (Grid.Count == 0 || !(Hi >= Lo))
        return plan;
    if (Columns < 1)
        Columns = 1;

    // A zero interval puts every step at Start: one column holds them all.
    const bool stacked = !(Grid.Interval > 0);
    size_t first = 0, last = Grid.Count - 1;
    if (!stacked) {
        // Compared as doubles first: a negative or huge value must not reach the cast to size_t.
        const double lo = std::floor((Lo - Grid.Start) / Grid.Interval);
        const double hi = std::floor((Hi - Grid.Start) / Grid.Interval);
        if (hi < 0 || lo >= static_cast<double>(Grid.Count))
            return plan;
        first = lo <= 0 ? 0 : static_cast<size_t>(lo);
        last = hi >= static_cast<double>(Grid.Count - 1) ? Grid.Count - 1 : static_cast<size_t>(hi);
    }
    plan.Empty = false;
    plan.First = first;
    plan.Last = last;
    const size_t visible = last - first + 1;
    if (!stacked && static_cast<double>(visible) <= DecimateAboveStepsPerColumn * Columns) {
        plan.Raw = true;
        return plan;
    }
    const double width = (Hi - Lo) / Columns;
    if (stacked || !(width > 0)) {
        plan.Columns.push_back({first, last});
        return plan;
    }
    // A step belongs to the column its start falls in; the first visible step may start left of Lo
    // and is clamped to column 0.
    auto columnOf = [&](size_t n) -> long {
        const double c = std::floor((Grid.StepStart(n) - Lo) / width);
        return c < 0 ? 0 : c >= Columns ? Columns - 1 : static_cast<long>(c);
    };
    plan.Columns.reserve(static_cast<size_t>(Columns));
    size_t n = first;
    while (n <= last) {
        const long column = columnOf(n);
        // Steps are evenly spaced: the column's last step follows from its right edge.
        size_t end = last;
        if (column < Columns - 1) {
            const double edge = Lo + static_cast<double>(column + 1) * width;
            // The last step starting before the edge: with Start 0 and Interval 1, edge 10 gives 9
            // and edge 10.5 gives 10.
            const double k = std::ceil((edge - Grid.Start) / Grid.Interval) - 1;
            if (k < static_cast<double>(last))
                end = k < static_cast<double>(n) ? n : static_cast<size_t>(k);
        }
        // Rounding at the edge: settle it with the same test as the column's first step.
        while (end > n && columnOf(end) > column)
            --end;
        while (end < last && columnOf(end + 1) == column)
            ++end;
        // end is never below n, so each round takes at least one step and the loop ends.
        plan.Columns.push_back({n, end});
        n = end + 1;
    }
    return plan;
}

} // namespace pyralo

// Min/max decimation of a step line for the visible range of a chart.
//
// A time step n covers [Start + n*Interval, Start + (n+1)*Interval) and holds one
// level. When the visible steps outnumber the pixel columns, each column keeps
// its first and last step and the steps holding its lowest and highest level, at
// their true times and in time order: drawn as a left step line, the column then
// spans exactly the levels of its steps and joins the next column at the right
// level. Cost is one pass over the visible steps; a year of one-minute steps
// never becomes a point per sample on screen.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace pyralo {

struct TPlotPoint {
    double X;
    double Y;
};

struct TStepGrid {
    double Start = 0;    // time of step 0
    double Interval = 1; // step length, same unit as Start
    size_t Count = 0;

    double StepStart(size_t Step) const { return Start + static_cast<double>(Step) * Interval; }
    double End() const { return StepStart(Count); }
};

// Below this many visible steps per column every step is kept as it is.
inline constexpr double DecimateAboveStepsPerColumn = 2.0;

// Points of a left step line covering [Lo, Hi] drawn Columns pixels wide. The
// last point closes the last visible step at its end time. Value(step) gives the
// level of a step.
template <class ValueAt>
void DecimateSteps(const TStepGrid& Grid, double Lo, double Hi, int Columns, const ValueAt& Value,
                   std::vector<TPlotPoint>& Out) {
    Out.clear();
    if (Grid.Count == 0 || !(Hi >= Lo))
        return;
    if (Columns < 1)
        Columns = 1;

    // A zero interval puts every step at Start: one column holds them all.
    const bool stacked = !(Grid.Interval > 0);
    size_t first = 0, last = Grid.Count - 1;
    if (!stacked) {
        const double lo = std::floor((Lo - Grid.Start) / Grid.Interval);
        const double hi = std::floor((Hi - Grid.Start) / Grid.Interval);
        if (hi < 0 || lo >= static_cast<double>(Grid.Count))
            return;
        first = lo <= 0 ? 0 : static_cast<size_t>(lo);
        last = hi >= static_cast<double>(Grid.Count - 1) ? Grid.Count - 1 : static_cast<size_t>(hi);
    }
    const size_t visible = last - first + 1;

    if (!stacked && static_cast<double>(visible) <= DecimateAboveStepsPerColumn * Columns) {
        Out.reserve(visible + 1);
        for (size_t n = first; n <= last; ++n)
            Out.push_back({Grid.StepStart(n), Value(n)});
        Out.push_back({Grid.StepStart(last + 1), Out.back().Y});
        return;
    }

    const double width = stacked ? 1.0 : (Hi - Lo) / Columns;
    auto columnOf = [&](size_t n) -> long {
        if (stacked || !(width > 0))
            return 0;
        const double c = std::floor((Grid.StepStart(n) - Lo) / width);
        return c < 0 ? 0 : c >= Columns ? Columns - 1 : static_cast<long>(c);
    };

    Out.reserve(static_cast<size_t>(Columns) * 4 + 1);
    size_t n = first;
    double lastValue = 0;
    while (n <= last) {
        const long column = columnOf(n);
        const size_t begin = n;
        const double firstValue = Value(n);
        double minValue = firstValue, maxValue = firstValue;
        size_t minAt = n, maxAt = n;
        lastValue = firstValue;
        // Steps are evenly spaced: the column's last step follows from its right edge.
        size_t end = last;
        if (!stacked && width > 0) {
            const double edge = Lo + (column + 1) * width;
            const double k = std::ceil((edge - Grid.Start) / Grid.Interval) - 1;
            if (column < Columns - 1 && k < static_cast<double>(last))
                end = k < static_cast<double>(begin) ? begin : static_cast<size_t>(k);
            // Rounding at the edge: settle it with the same test columnOf uses.
            while (end > begin && columnOf(end) > column)
                --end;
            while (end < last && columnOf(end + 1) == column)
                ++end;
        }
        for (size_t m = begin + 1; m <= end; ++m) {
            const double v = Value(m);
            if (v < minValue) {
                minValue = v;
                minAt = m;
            }
            if (v > maxValue) {
                maxValue = v;
                maxAt = m;
            }
            lastValue = v;
        }
        // First, the two extremes and last, each once, in time order.
        size_t picks[4] = {begin, minAt < maxAt ? minAt : maxAt, minAt < maxAt ? maxAt : minAt, end};
        size_t previous = static_cast<size_t>(-1);
        for (size_t pick : picks) {
            if (pick == previous)
                continue;
            const double v = pick == begin ? firstValue
                           : pick == minAt ? minValue
                           : pick == maxAt ? maxValue
                                           : lastValue;
            Out.push_back({Grid.StepStart(pick), v});
            previous = pick;
        }
        n = end + 1;
    }
    Out.push_back({Grid.StepStart(last + 1), lastValue});
}

} // namespace pyralo

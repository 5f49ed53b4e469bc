// Min/max decimation of a step line for the visible range of a chart.
//
// A time step n covers [Start + n*Interval, Start + (n+1)*Interval) and holds one
// level. When the visible steps outnumber the pixel columns, each column keeps
// its first and last step and the steps holding its lowest and highest level, at
// their true times and in time order: drawn as a left step line, the column then
// spans exactly the levels of its steps and joins the next column at the right
// level. A year of one-minute steps never becomes a point per sample on screen.
//
// Planning the columns is separate from filling them so that many series on the
// same time grid can be decimated column by column: the records of one column
// stay in cache while every series reads them.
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

struct TStepSpan {
    size_t First;
    size_t Last;
};

struct TColumnPlan {
    bool Empty = true;  // nothing of the data is visible
    bool Raw = false;   // few enough steps: keep every one
    size_t First = 0, Last = 0; // visible steps
    std::vector<TStepSpan> Columns; // when not Raw: the steps of each non-empty column
};

// The visible steps of [Lo, Hi] and, when they must be thinned out, their
// division into Columns pixel columns.
TColumnPlan PlanColumns(const TStepGrid& Grid, double Lo, double Hi, int Columns);

// Appends the points of one column: first step, extremes, last step.
template <class ValueAt>
void AppendColumn(const TStepGrid& Grid, const TStepSpan& Span, const ValueAt& Value, std::vector<TPlotPoint>& Out) {
    const double firstValue = Value(Span.First);
    double minValue = firstValue, maxValue = firstValue, lastValue = firstValue;
    size_t minAt = Span.First, maxAt = Span.First;
    for (size_t m = Span.First + 1; m <= Span.Last; ++m) {
        const double v = Value(m);
        if (v < minValue) {
            minValue = v;
            minAt = m;
        } else if (v > maxValue) {
            maxValue = v;
            maxAt = m;
        }
        lastValue = v;
    }
    const size_t picks[4] = {Span.First, minAt < maxAt ? minAt : maxAt, minAt < maxAt ? maxAt : minAt, Span.Last};
    size_t previous = static_cast<size_t>(-1);
    for (size_t pick : picks) {
        if (pick == previous)
            continue;
        const double v = pick == Span.First ? firstValue
                       : pick == minAt      ? minValue
                       : pick == maxAt      ? maxValue
                                            : lastValue;
        Out.push_back({Grid.StepStart(pick), v});
        previous = pick;
    }
}

// The point closing the last visible step at its end.
inline void CloseLine(const TStepGrid& Grid, const TColumnPlan& Plan, std::vector<TPlotPoint>& Out) {
    if (!Out.empty())
        Out.push_back({Grid.StepStart(Plan.Last + 1), Out.back().Y});
}

// The whole line of one series for a plan: every step or every column, then a
// point closing the last visible step at its end.
template <class ValueAt>
void DecimateByPlan(const TStepGrid& Grid, const TColumnPlan& Plan, const ValueAt& Value,
                    std::vector<TPlotPoint>& Out) {
    Out.clear();
    if (Plan.Empty)
        return;
    if (Plan.Raw) {
        Out.reserve(Plan.Last - Plan.First + 2);
        for (size_t n = Plan.First; n <= Plan.Last; ++n)
            Out.push_back({Grid.StepStart(n), Value(n)});
    } else {
        Out.reserve(Plan.Columns.size() * 4 + 1);
        for (const TStepSpan& span : Plan.Columns)
            AppendColumn(Grid, span, Value, Out);
    }
    CloseLine(Grid, Plan, Out);
}

// Points of a left step line covering [Lo, Hi] drawn Columns pixels wide.
template <class ValueAt>
void DecimateSteps(const TStepGrid& Grid, double Lo, double Hi, int Columns, const ValueAt& Value,
                   std::vector<TPlotPoint>& Out) {
    DecimateByPlan(Grid, PlanColumns(Grid, Lo, Hi, Columns), Value, Out);
}

} // namespace pyralo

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
//
// A wide view (a year is some 440 steps per column) would still read every
// step. A TStepPyramid, built once per series, keeps the extremes of blocks of
// steps; a column then reads whole blocks where they fit and raw steps only at
// its two edges, with the same points as a full scan.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Lowest and highest level of each block of steps, with the first step holding
// each, at two block sizes. Ties keep the first step, as a scan in time order
// does, so a column read through blocks picks the very steps a full scan picks.
// Values are kept (not only positions) so reading a block touches no records.
class TStepPyramid {
public:
    static constexpr size_t FineSteps = 64;
    static constexpr size_t CoarseSteps = 4096; // 64 fine blocks

    template <class Offset>
    struct TLevel {
        std::vector<double> Min, Max;
        std::vector<Offset> MinAt, MaxAt; // within the block
        size_t Blocks() const { return Min.size(); }
        size_t Bytes() const {
            return Min.capacity() * sizeof(double) + Max.capacity() * sizeof(double) +
                   (MinAt.capacity() + MaxAt.capacity()) * sizeof(Offset);
        }
    };
    TLevel<uint8_t> Fine;
    TLevel<uint16_t> Coarse;

    size_t StepCount() const { return FCount; }
    size_t Bytes() const { return Fine.Bytes() + Coarse.Bytes(); }
    void Clear() { *this = TStepPyramid(); }

    // Sizes both levels for Count steps; then FillFine for every fine block
    // (in any order) and Finish.
    void Reserve(size_t Count) {
        FCount = Count;
        const size_t fine = (Count + FineSteps - 1) / FineSteps;
        Fine.Min.resize(fine);
        Fine.Max.resize(fine);
        Fine.MinAt.resize(fine);
        Fine.MaxAt.resize(fine);
    }
    template <class ValueAt>
    void FillFine(size_t Block, const ValueAt& Value) {
        const size_t first = Block * FineSteps;
        const size_t end = first + FineSteps < FCount ? first + FineSteps : FCount;
        double lo = Value(first), hi = lo;
        size_t loAt = first, hiAt = first;
        for (size_t n = first + 1; n < end; ++n) {
            const double v = Value(n);
            if (v < lo) {
                lo = v;
                loAt = n;
            } else if (v > hi) {
                hi = v;
                hiAt = n;
            }
        }
        Fine.Min[Block] = lo;
        Fine.Max[Block] = hi;
        Fine.MinAt[Block] = static_cast<uint8_t>(loAt - first);
        Fine.MaxAt[Block] = static_cast<uint8_t>(hiAt - first);
    }
    void Finish();

    template <class ValueAt>
    void Build(size_t Count, const ValueAt& Value) {
        Reserve(Count);
        for (size_t b = 0; b < Fine.Blocks(); ++b)
            FillFine(b, Value);
        Finish();
    }

private:
    size_t FCount = 0;
};

// The running extremes of a column, fed in time order.
struct TColumnExtremes {
    double Min, Max;
    size_t MinAt, MaxAt;

    void Step(size_t At, double V) {
        if (V < Min) {
            Min = V;
            MinAt = At;
        } else if (V > Max) {
            Max = V;
            MaxAt = At;
        }
    }
    void Block(double Lo, size_t LoAt, double Hi, size_t HiAt) {
        if (Lo < Min) {
            Min = Lo;
            MinAt = LoAt;
        }
        if (Hi > Max) {
            Max = Hi;
            MaxAt = HiAt;
        }
    }
};

// Feeds steps [First, End) to Extremes, as whole blocks of Pyramid where they
// fit (coarse ones first) and as raw steps at the ends.
template <class ValueAt>
void ScanSteps(size_t First, size_t End, const ValueAt& Value, const TStepPyramid* Pyramid,
               TColumnExtremes& Extremes) {
    constexpr size_t F = TStepPyramid::FineSteps, C = TStepPyramid::CoarseSteps;
    auto raw = [&](size_t from, size_t to) {
        for (size_t n = from; n < to; ++n)
            Extremes.Step(n, Value(n));
    };
    auto fine = [&](size_t from, size_t to) { // block-aligned, or to == the data's end
        for (size_t b = from / F; b * F < to; ++b)
            Extremes.Block(Pyramid->Fine.Min[b], b * F + Pyramid->Fine.MinAt[b], Pyramid->Fine.Max[b],
                           b * F + Pyramid->Fine.MaxAt[b]);
    };
    if (!Pyramid || End > Pyramid->StepCount() || End - First < F) {
        raw(First, End);
        return;
    }
    // A block may end at the data's end: the last, partial block counts as whole.
    const bool toDataEnd = End == Pyramid->StepCount();
    auto blocksEnd = [&](size_t size) { return toDataEnd ? End : End / size * size; };
    const size_t fineFrom = (First + F - 1) / F * F, fineTo = blocksEnd(F);
    if (fineFrom >= fineTo) {
        raw(First, End);
        return;
    }
    raw(First, fineFrom);
    const size_t coarseFrom = (fineFrom + C - 1) / C * C, coarseTo = blocksEnd(C);
    if (coarseFrom < coarseTo) {
        fine(fineFrom, coarseFrom);
        for (size_t b = coarseFrom / C; b * C < coarseTo; ++b)
            Extremes.Block(Pyramid->Coarse.Min[b], b * C + Pyramid->Coarse.MinAt[b], Pyramid->Coarse.Max[b],
                           b * C + Pyramid->Coarse.MaxAt[b]);
        fine(coarseTo, fineTo);
    } else {
        fine(fineFrom, fineTo);
    }
    raw(fineTo, End);
}

// Appends the points of one column: first step, extremes, last step. A pyramid
// of the same values (or none) only changes how fast they are found.
template <class ValueAt>
void AppendColumn(const TStepGrid& Grid, const TStepSpan& Span, const ValueAt& Value, std::vector<TPlotPoint>& Out,
                  const TStepPyramid* Pyramid = nullptr) {
    const double firstValue = Value(Span.First);
    TColumnExtremes extremes{firstValue, firstValue, Span.First, Span.First};
    ScanSteps(Span.First + 1, Span.Last + 1, Value, Pyramid, extremes);
    const double minValue = extremes.Min, maxValue = extremes.Max;
    const size_t minAt = extremes.MinAt, maxAt = extremes.MaxAt;
    const double lastValue = Span.Last == Span.First ? firstValue : Value(Span.Last);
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
                    std::vector<TPlotPoint>& Out, const TStepPyramid* Pyramid = nullptr) {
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
            AppendColumn(Grid, span, Value, Out, Pyramid);
    }
    CloseLine(Grid, Plan, Out);
}

// Points of a left step line covering [Lo, Hi] drawn Columns pixels wide.
template <class ValueAt>
void DecimateSteps(const TStepGrid& Grid, double Lo, double Hi, int Columns, const ValueAt& Value,
                   std::vector<TPlotPoint>& Out, const TStepPyramid* Pyramid = nullptr) {
    DecimateByPlan(Grid, PlanColumns(Grid, Lo, Hi, Columns), Value, Out, Pyramid);
}

} // namespace pyralo

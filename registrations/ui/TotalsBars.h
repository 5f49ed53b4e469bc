// The totals' second chart: per column a bar for each period, side by side, on a
// value axis per unit (the first left, the second right, more beside it). Keys are
// seconds of the instrument's clock, drawn as UTC. Too many periods for bars to be
// told apart (a year per day, years per hour) are drawn as filled steps instead,
// which the chart thins out per pixel column.
#pragma once

#include "Totals.h"

#include <QColor>

#include <functional>

class QCustomPlot;

namespace pyralo {

// Up to this many periods are drawn as bars.
inline constexpr size_t MaxBarPeriods = 250;

void ShowTotalsBars(QCustomPlot& Chart, const TTotals& Totals,
                    const std::function<QColor(TSensorType)>& Colour);

// The legend in as many columns as its longest name fits into at the chart's
// width, so every name shows whole; true when that changed the columns.
bool FitLegendColumns(QCustomPlot& Chart);

// As many value ticks on each axis as its labels fit into the bars' height, one
// label never touching the next; true when that changed them.
bool FitValueTicks(QCustomPlot& Chart);

} // namespace pyralo

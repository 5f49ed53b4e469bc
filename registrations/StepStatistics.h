// Minimum, mean and maximum of recorded values over the time steps between two
// instants: what the data explorer shows between its cursors A and B for each
// series shown, and what `pyralo2-cli stats` prints. Read straight from the raw
// records, never from what a chart happens to draw.
//
// Which steps count:
// - A step [start, end) counts when any part of it lies between the two instants,
//   both included: the steps the instants fall in are counted. A step only partly
//   between them counts whole, since its minimum, average and maximum are all that
//   is known of it; splitting it would invent values.
// - The instants may come in either order.
// - Time between registrations holds no step and adds nothing; each registration
//   counts on its own time grid. Registrations that overlap in time (the clock set
//   back while logging) are both counted.
// - A registration without a valid start or with an interval of 0 has no steps
//   in time and adds nothing.
//
// The mean is weighted by step length (value x interval summed, over the seconds
// of the steps): within one registration the plain mean of its steps; across
// registrations of different intervals a ten-minute step weighs as ten one-minute
// steps, so it is the mean over the time that has data.
#pragma once

#include "ExportSelection.h"
#include "FileParser.h"

#include <QString>

#include <cstddef>
#include <span>
#include <vector>

namespace pyralo {

// Which value of a time step a column reads. The pulse input has only its count,
// read as Avg.
enum class TStepField { Min, Max, Avg };

struct TStepColumn {
    TSensorType Channel = stSmart0;
    TStepField Field = TStepField::Avg;
};

// "Analog sensor Minimum", "Pulse input": the names the explorer's legend gives.
QString StepColumnName(const TStepColumn& Column);

struct TStepSummary {
    size_t Steps = 0;                  // steps of registrations that record the channel
    TWallSeconds Seconds = 0;          // their length together
    double Min = 0, Mean = 0, Max = 0; // only when Steps > 0
    bool HasData() const { return Steps > 0; }
};

struct TStepsBetween {
    // Steps of any registration between the instants, and their length together.
    size_t Steps = 0;
    TWallSeconds Seconds = 0;
    std::vector<TStepSummary> Columns; // one per column asked for, in that order
};

// Values in the units the plot and the exports show: hundredths as decimals,
// the pulse count as it is.
TStepsBetween SummariseSteps(std::span<const TMeasurementSerie* const> Series, TWallSeconds A,
                             TWallSeconds B, std::span<const TStepColumn> Columns);

} // namespace pyralo

// Totals per hour, day or month of the instrument's clock: for every channel whose
// registration header gives an integral unit and a time base, the integral of the
// step averages over each period, with the share of the period that has data.
//
// How a total is made:
// - A step contributes average x seconds / IntTimebase, in the header's integral
//   unit (3600 s turns W/m2 into Wh/m2). The averages are the ones the plot and the
//   exports show (hundredths, no unit prefix applied): the prefix (UnitScalar) is
//   one for the reading and its integral alike, so applying it to the total alone
//   would make the total disagree with the averages it is made of.
// - A step that crosses a period boundary is split in proportion to its seconds on
//   each side: its average is all that is known of the step, so it is taken as level.
// - Negative averages (a pyranometer's night offset) are integrated as measured;
//   cutting them off would bias every total upwards. An instrument told to suppress
//   them (NotNegative) has already done so.
// - The pulse input's samples are counts per step, already an integral: its total
//   is the number of pulses in the period, whatever time base its header gives.
// - A channel without an integral unit or with a time base of 0 is left out, and
//   the notes say so; so are registrations without a valid start.
// - The share is the seconds of the period covered by steps of that channel over
//   the period's length. It is never used to scale a total up. Registrations that
//   overlap in time (the clock set back during logging) are both counted, and a
//   note names the overlap; only then can a share exceed 1.
// - Periods follow the clock's own fields: no time zone, no daylight saving; a day
//   is always 24 hours.
#pragma once

#include "FileParser.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pyralo {

enum class TTotalsPeriod { Hour, Day, Month };

// "hour", "day", "month" (as the client takes them), and back.
QString TotalsPeriodName(TTotalsPeriod Per);
std::optional<TTotalsPeriod> TotalsPeriodFromName(const QString& Name);

// Seconds since 1970-01-01 00:00 of the instrument's clock (a plain calendar count,
// no zone), and the same instant as a date-time value.
using TClockSeconds = int64_t;
TDateTime ClockSecondsToDateTime(TClockSeconds Seconds);

// One column of totals: a channel in one integral unit.
struct TTotalsColumn {
    TSensorType Channel = stSmart0;
    QString Unit; // the header's integral unit, "pulses" for the pulse input
};
// "Analog sensor (Wh/m2)".
QString TotalsColumnHeading(const TTotalsColumn& Column);

struct TTotalsCell {
    double Total = 0;                 // in the column's unit
    TClockSeconds CoveredSeconds = 0; // of the period, by steps of this channel
    bool HasData() const { return CoveredSeconds > 0; }
};

struct TTotalsRow {
    TClockSeconds Start = 0; // the period [Start, End)
    TClockSeconds End = 0;
    std::vector<TTotalsCell> Cells; // one per column
    // Covered seconds over the period's length, 0 to 1 (above 1 only where
    // registrations overlap).
    double Share(size_t Column) const;
};

struct TTotals {
    TTotalsPeriod Per = TTotalsPeriod::Day;
    std::vector<TTotalsColumn> Columns;
    // Ascending; only periods where some column has data. The notes name the runs
    // of periods without any data between them.
    std::vector<TTotalsRow> Rows;
    // What was left out and why, overlaps, periods without data.
    QStringList Notes;
};

// More periods than this are not totalled (a note says so): over a century of
// hours, which no instrument records, but a malformed download could ask for.
inline constexpr int64_t MaxTotalsPeriods = 1000000;

// Steps FirstStep .. FirstStep + StepCount - 1 of one registration (as many as
// it has, when fewer): the rows an export of a time range writes.
struct TTotalsPiece {
    const TMeasurementSerie* Serie = nullptr;
    size_t FirstStep = 0;
    size_t StepCount = SIZE_MAX;
};

// The registrations may come in any order.
TTotals ComputeTotals(std::span<const TMeasurementSerie* const> Series, TTotalsPeriod Per);
TTotals ComputeTotals(std::span<const TTotalsPiece> Pieces, TTotalsPeriod Per);
// Every registration of the parser.
TTotals ComputeTotals(const TParser& Parser, TTotalsPeriod Per);

// The period in the fixed forms "2026-03-01 13:00", "2026-03-01", "2026-03".
QString TotalsPeriodLabel(TTotalsPeriod Per, TClockSeconds Start);
// "per hour", "per day", "per month".
QString TotalsPerText(TTotalsPeriod Per);

} // namespace pyralo

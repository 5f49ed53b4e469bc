// The instrument's latest sensor comparison as the COMPARISON page shows it, and
// the twelve report lines "ADD TO REPORT" makes of what the page shows.
// Dates are yyyy-MM-dd (HH:mm:ss unless midnight), numbers use '.', whatever the
// user's locale.
#pragma once

#include "QvTypes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pyralo {

inline constexpr char NoValidCompareText[] = "No valid compare data available.";

struct TComparisonSide {
    bool Analog = false;
    QString Model;
    QString Sensitivity;      // analog only
    QString AnalogCalDate;    // analog only
    QString Serial;           // digital only
    QString DigitalCalDate;   // digital only
};

// The texts of the page's fields; empty before the first comparison.
struct TComparisonTexts {
    QString Begin;
    QString End;
    TComparisonSide Reference;
    TComparisonSide Compared;
    QString TotalReference;
    QString TotalCompared;
    QString Result; // one decimal, or "--"
};

// Nothing when the record fails its CRC check.
std::optional<TComparisonTexts> ComparisonTexts(const TCompareInfo& record);

// |1 - ref/dut| x 100 with one decimal, "--" when a total is zero.
QString ComparisonResultText(uint32_t refTotal, uint32_t dutTotal);
// Shortest form with up to 15 significant digits: 123456 -> "123.456", 5000 -> "5".
QString ThousandthsText(uint32_t thousandths);
QString ClockDateTimeText(const TClockDateTime& value);
QString ClockDateText(const TClockDate& value);

// A side counts as digital when its sensitivity field is empty, as on the page.
QStringList ComparisonReportLines(const TComparisonTexts& texts);

} // namespace pyralo

/*
 * Holds the table of plotted series and derives from it where a value lies in the raw records and
 * which default colour a series gets. A TSeriesValues is set up once from a registration and a
 * table row; its call operator then only does address arithmetic. The order of the table matters,
 * because the colour lookup counts channels by walking it.
 */
#include "ExplorerSeries.h"


namespace pyralo {

// Rows are grouped by channel, with Avg as the last row of each group; DefaultSeriesColour moves
// to the next hue after an Avg row. The pulse input has a single row, marked Avg, so it closes its
// group too. The number of rows must match SeriesCount.
const std::array<TSeriesDef, SeriesCount>& ExplorerSeries() {
    using S = TStatistic;
    // Legend texts as the users know them; sensor 4's average is spelt like the others.
    static const std::array<TSeriesDef, SeriesCount> series{{
        {"Series1Min", "Smart sensor 1 Minimum", stSmart0, S::Min, false, "btnSmart1Min"},
        {"Series1Max", "Smart sensor 1 Maximum", stSmart0, S::Max, false, "btnSmart1Max"},
        {"Series1Avg", "Smart sensor 1 Average", stSmart0, S::Avg, false, "btnSmart1Avg"},
        {"Series2Min", "Smart sensor 2 Minimum", stSmart1, S::Min, false, "btnSmart2Min"},
        {"Series2Max", "Smart sensor 2 Maximum", stSmart1, S::Max, false, "btnSmart2Max"},
        {"Series2Avg", "Smart sensor 2 Average", stSmart1, S::Avg, false, "btnSmart2Avg"},
        {"Series3Min", "Smart sensor 3 Minimum", stSmart2, S::Min, false, "btnSmart3Min"},
        {"Series3Max", "Smart sensor 3 Maximum", stSmart2, S::Max, false, "btnSmart3Max"},
        {"Series3Avg", "Smart sensor 3 Average", stSmart2, S::Avg, false, "btnSmart3Avg"},
        {"Series4Min", "Smart sensor 4 Minimum", stSmart3, S::Min, false, "btnSmart4Min"},
        {"Series4Max", "Smart sensor 4 Maximum", stSmart3, S::Max, false, "btnSmart4Max"},
        {"Series4Avg", "Smart sensor 4 Average", stSmart3, S::Avg, false, "btnSmart4Avg"},
        {"Series5Min", "Smart sensor 5 Minimum", stSmart4, S::Min, false, "btnSmart5Min"},
        {"Series5Max", "Smart sensor 5 Maximum", stSmart4, S::Max, false, "btnSmart5Max"},
        {"Series5Avg", "Smart sensor 5 Average", stSmart4, S::Avg, false, "btnSmart5Avg"},
        {"Series6Min", "Temperature sensor Minimum", stTemperature, S::Min, true, "btnTemperatureMin"},
        {"Series6Max", "Temperature sensor Maximum", stTemperature, S::Max, true, "btnTemperatureMax"},
        {"Series6Avg", "Temperature sensor Average", stTemperature, S::Avg, true, "btnTemperatureAvg"},
        {"Series7Min", "Analog sensor Minimum", stAnalog, S::Min, false, "btnAnalogMin"},
        {"Series7Max", "Analog sensor Maximum", stAnalog, S::Max, false, "btnAnalogMax"},
        {"Series7Avg", "Analog sensor Average", stAnalog, S::Avg, false, "btnAnalogAvg"},
        {"Series8", "Pulse input", stPulse, S::Avg, false, "btnPulse"},
    }};
    return series;
}

// Keeps a bare pointer into Serie's records, so Serie must outlive this object and its records
// must not move. Each step holds one record per recorded channel, in channel order: with 3
// channels, position 1 and step 4, the record read is 4 * 3 + 1 = 13.
TSeriesValues::TSeriesValues(const TMeasurementSerie& Serie, const TSeriesDef& Def)
    : FRecords(Serie.Samples().Records().data()),
      FStride(Serie.ChannelOrder().size()),
      FPosition(static_cast<size_t>(Serie.ChannelPosition(Def.Channel))),
      FStepCount(Serie.StepCount()),
      FPulse(Def.Channel == stPulse) {
    // TRegistrationSample: MinValue, MaxValue, AvgValue; the pulse count is at 0.
    switch (Def.Statistic) {
    // The three statistics are 32-bit integers in a row, hence offsets 4 bytes apart.
    case TStatistic::Min: FOffset = 0; break;
    case TStatistic::Max: FOffset = 4; break;
    case TStatistic::Avg: FOffset = 8; break;
    }
    // The pulse row is marked Avg, which has just set offset 8, but its 64-bit count starts the
    // record.
    if (FPulse)
        FOffset = 0;
}

} // namespace pyralo

namespace pyralo {

QColor DefaultSeriesColour(const QString& ColourButton) {
    // Hues far apart on the wheel, dark enough to read on white.
    static constexpr int ChannelHues[] = {215, 0, 120, 280, 30, 340, 180, 60};
    int channel = 0;
    for (const TSeriesDef& def : ExplorerSeries()) {
        // For "btnSmart2Max", one Avg row has been passed, so channel is 1: hue 0, saturation 140,
        // value 215.
        if (ColourButton == QLatin1String(def.ColourButton)) {
            const int hue = ChannelHues[channel];
            const bool avg = def.Statistic == TStatistic::Avg;
            // Min and max of a channel share a lighter tint; max a little darker than min.
            const int value = avg ? 170 : def.Statistic == TStatistic::Max ? 215 : 235;
            const int saturation = avg ? 255 : 140;
            return QColor::fromHsv(hue, saturation, value);
        }
        // Advanced only after the comparison, so the average still takes its own channel's hue.
        // ChannelHues needs one entry per channel in the table.
        if (def.Statistic == TStatistic::Avg)
            ++channel;
    }
    return QColor(Qt::black);
}

} // namespace pyralo

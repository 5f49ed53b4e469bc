// The 22 plotted series of the data explorer: which channel and statistic each
// shows, its legend text, its value axis and the preferences colour it takes,
// and how one value of a series is read from a decoded registration.
#pragma once

#include "FileParser.h"

#include <QColor>
#include <QString>

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace pyralo {

static_assert(std::endian::native == std::endian::little, "records are read in place");

enum class TStatistic { Min, Max, Avg };

struct TSeriesDef {
    const char* Name;        // "Series1Min"
    const char* LegendText;  // as the legend shows it
    TSensorType Channel;
    TStatistic Statistic;
    bool RightAxis;          // the temperature series
    const char* ColourButton; // preferences button whose colour the series takes
};

inline constexpr size_t SeriesCount = 22;
const std::array<TSeriesDef, SeriesCount>& ExplorerSeries();

// The colour a series takes until the user picks one: a hue per channel, the
// average full, minimum and maximum lighter. Black for an unknown button.
QColor DefaultSeriesColour(const QString& ColourButton);

// Reads one statistic of one channel, step by step, straight from the raw
// records: a year of data must not be copied per series.
class TSeriesValues {
public:
    // Serie must record Def's channel.
    TSeriesValues(const TMeasurementSerie& Serie, const TSeriesDef& Def);

    size_t StepCount() const { return FStepCount; }
    double operator()(size_t Step) const {
        const uint8_t* bytes = FRecords[Step * FStride + FPosition].Data.data() + FOffset;
        if (FPulse) {
            uint64_t count;
            std::memcpy(&count, bytes, sizeof count);
            return static_cast<double>(count);
        }
        int32_t hundredths;
        std::memcpy(&hundredths, bytes, sizeof hundredths);
        return hundredths / 100.0;
    }

private:
    const TSampleData* FRecords;
    size_t FStride;
    size_t FPosition;
    size_t FStepCount;
    size_t FOffset;  // byte offset of the statistic within a record
    bool FPulse;
};

} // namespace pyralo

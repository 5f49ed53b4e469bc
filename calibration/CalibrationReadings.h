// The two streams a calibration point rests on: the instrument's analog samples
// (filtered, kept in 16-entry moving windows) and the reference meter's readings
// (a 32-entry window). Pure: a sample goes in, the new state and what the page
// shows come out. The window, the CLI and the tests feed the same objects.
#pragma once

#include "CalibrationState.h"
#include "QvTypes.h"

#include <array>
#include <cstdint>

namespace pyralo {

constexpr int FILTERCONSTANT = 32;
constexpr int PyraloWindowSize = 16;
constexpr int MeterWindowSize = 32;

// Mean, sample standard deviation (divisor n - 1) and extremes of a window.
struct WindowStats {
    double Mean = 0, StdDev = 0, Max = 0, Min = 0, Delta = 0;
};
template <size_t N> WindowStats windowStats(const std::array<double, N>& w);

// What one instrument sample yields, for the labels, the chart and the bar.
struct PyraloSampleView {
    int32_t RawCounts = 0; // as received
    double uV = 0;         // filtered reading
    double uVChange = 0;   // filtered change
    double Counts = 0;     // filtered counts, whole
    bool Filtered = false; // false: the filter restarted at this sample
    bool AddChartPoint = false;
    WindowStats Values, Changes, CountsStats;
    int Progress = 0; // 0 .. 250
};

class PyraloReadings {
public:
    // Handles one sample measured while in state; the state picks the limits.
    PyraloSampleView add(const TAnalogInputSample& sample, TCalibrationState state);
    // After a change of gain: wait for 16 fresh samples again.
    void restart();

    int NrOfPyraloSamplesCollected = 0;
    std::array<double, PyraloWindowSize> PyraloValues{}, ValueChanges{}, PyraloCounts{};
    double StablePyraloValue = 0;
    int32_t StablePyraloCounts = 0;
    bool PyraloCountsStable = false;
    bool PyraloValuesStable = false;
    bool ValuesChangeStable = false;
    double PreviousVoltage = 0, PreviousCounts = 0, PreviousChange = 0;
};

class MeterReadings {
public:
    // One reading of the reference, in millivolts as the poller delivers it.
    // Returns the reading in microvolts.
    double add(double millivolts);

    std::array<double, MeterWindowSize> MeasuredValues{};
    bool MeasuredValuesStable = false;
    double StableMeasuredValue = 0;
    WindowStats Last;
};

// Position of the change-spread bar: full at or below the limit, empty at 3.5
// times it or more, 0 while idle.
int stabilityProgress(double deltaChange, TCalibrationState state);

// Left chart axis around the filtered counts: wide for full-scale counts.
struct AxisRange {
    double Min = 0, Max = 0;
};
AxisRange countsAxis(double counts);
AxisRange microvoltsAxis(double uV);

} // namespace pyralo

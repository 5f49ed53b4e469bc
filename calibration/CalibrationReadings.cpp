#include "CalibrationReadings.h"

#include <algorithm>
#include <cmath>

namespace pyralo {

template <size_t N> WindowStats windowStats(const std::array<double, N>& w) {
    static_assert(N > 1);
    WindowStats s;
    double sum = 0;
    s.Max = s.Min = w[0];
    for (double v : w) {
        sum += v;
        s.Max = std::max(s.Max, v);
        s.Min = std::min(s.Min, v);
    }
    s.Mean = sum / N;
    double sq = 0;
    for (double v : w) sq += (v - s.Mean) * (v - s.Mean);
    s.StdDev = std::sqrt(sq / (N - 1));
    s.Delta = std::fabs(s.Max - s.Min);
    return s;
}
template WindowStats windowStats(const std::array<double, PyraloWindowSize>&);
template WindowStats windowStats(const std::array<double, MeterWindowSize>&);

namespace {

template <size_t N> void shiftIn(std::array<double, N>& w, double v) {
    std::copy(w.begin() + 1, w.end(), w.begin());
    w[N - 1] = v;
}

// Filtered counts are a blend of int32 counts, so they stay in range; the clamp
// only keeps the conversion defined.
int32_t roundToInt32(double v) {
    const double r = std::nearbyint(v);
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

} // namespace

PyraloSampleView PyraloReadings::add(const TAnalogInputSample& sample, TCalibrationState state) {
    PyraloSampleView view;
    view.RawCounts = sample.Counts;
    double uV = sample.NanoVolts / 1000.0;
    double uVChange = uV - PreviousVoltage;
    double counts = sample.Counts;

    // A jump (new gain, new voltage) restarts the filter at the new level rather
    // than crawling there at 1/32 per sample.
    const double countStep = counts - PreviousCounts;
    view.Filtered = NrOfPyraloSamplesCollected > 0 && PreviousCounts != 0 &&
                    std::fabs(uVChange - PreviousChange) < 50 &&
                    (std::fabs(countStep / PreviousCounts) < 0.1 || std::fabs(countStep) < 100);
    if (view.Filtered) {
        uV = (FILTERCONSTANT * PreviousVoltage + (uV - PreviousVoltage)) / FILTERCONSTANT;
        counts = (FILTERCONSTANT * PreviousCounts + (counts - PreviousCounts)) / FILTERCONSTANT;
        uVChange = (FILTERCONSTANT * PreviousChange + (uVChange - PreviousChange)) / FILTERCONSTANT;
    }
    // nearbyint rounds halves to even in the default rounding mode.
    uV = std::nearbyint(uV * 1000) / 1000;
    PreviousVoltage = uV;
    // The first sample after a restart "changes" by the step between two gains (an
    // uncorrected offset reads differently at each). That is no change of the input:
    // it stays in the change window like any other, but must not seed the change
    // filter, which would otherwise crawl back from it at 1/32 per sample and hold a
    // point for some fifty samples more than the window needs.
    PreviousChange = NrOfPyraloSamplesCollected > 0 ? uVChange : 0.0;
    counts = std::trunc(counts);
    PreviousCounts = counts;

    view.AddChartPoint = NrOfPyraloSamplesCollected > 1;

    shiftIn(PyraloValues, uV);
    shiftIn(ValueChanges, uVChange);
    shiftIn(PyraloCounts, counts);
    ++NrOfPyraloSamplesCollected;

    view.Values = windowStats(PyraloValues);
    view.Changes = windowStats(ValueChanges);
    view.CountsStats = windowStats(PyraloCounts);

    // Until the windows hold 16 samples taken since the last restart, older
    // entries from another gain would decide.
    if (NrOfPyraloSamplesCollected >= PyraloWindowSize) {
        PyraloValuesStable = view.Values.Delta < 5.0;
        PyraloCountsStable = view.CountsStats.Delta < StabilityCriteriumCounts[state];
        ValuesChangeStable = view.Changes.Delta < StabilityCriteriumVolts[state];
    } else {
        PyraloValuesStable = false;
        PyraloCountsStable = false;
    }
    if (PyraloValuesStable) StablePyraloValue = uV;
    if (PyraloCountsStable) StablePyraloCounts = roundToInt32(counts);
    if (ValuesChangeStable) {
        StablePyraloValue = uV;
        StablePyraloCounts = roundToInt32(counts);
    }

    view.uV = uV;
    view.uVChange = uVChange;
    view.Counts = counts;
    view.Progress = stabilityProgress(view.Changes.Delta, state);
    return view;
}

void PyraloReadings::restart() {
    NrOfPyraloSamplesCollected = 0;
    PyraloCountsStable = false;
    ValuesChangeStable = false;
}

double MeterReadings::add(double millivolts) {
    const double uV = millivolts * 1000;
    shiftIn(MeasuredValues, uV);
    Last = windowStats(MeasuredValues);
    // A zero mean with a spread of 1 uV or more is not stable: the relative test
    // must not divide by it.
    MeasuredValuesStable =
        std::fabs(Last.StdDev) < 1 ||
        (Last.Mean != 0 && std::fabs(Last.StdDev / Last.Mean) < 0.05);
    if (MeasuredValuesStable) StableMeasuredValue = Last.Mean;
    return uV;
}

int stabilityProgress(double deltaChange, TCalibrationState state) {
    if (state == csIdle) return 0;
    const double limit = StabilityCriteriumVolts[state];
    const double pos = 250 - std::nearbyint((deltaChange / limit - 1) * 100);
    return static_cast<int>(std::clamp(pos, 0.0, 250.0));
}

AxisRange countsAxis(double counts) {
    const double half = counts > 400000 ? 1500 : 75;
    return {counts - half, counts + half};
}

AxisRange microvoltsAxis(double uV) { return {uV - 10, uV + 10}; }

} // namespace pyralo

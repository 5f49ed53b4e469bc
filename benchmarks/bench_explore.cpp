// The data explorer on a year of one-minute steps with all eight channels
// (525,600 steps, 22 series): the first plot after SetData, and a replot after
// zooming or panning, each drawn to the offscreen platform; and the decimation
// of a new range without the drawing.
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace pyralo;

constexpr size_t YearOfMinutes = 525600;

const TRegistrations& YearLongDownload() {
    static const TRegistrations raw = [] {
        TRegistration r;
        r.Header.SensorMask = 0xFF;
        r.Header.Interval = 60;
        r.Header.Start = DateTime2ClockDateTime(EncodeDateTime(2026, 1, 1, 0, 0, 0, 0));
        r.Samples.reserve(YearOfMinutes * SensorTypeCount);
        for (size_t step = 0; step < YearOfMinutes; ++step) {
            // A daily wave with noise, so every pixel column has real extremes.
            const int32_t v = static_cast<int32_t>(50000 + 40000 * std::sin(step * 2 * M_PI / 1440) +
                                                   (step * 2654435761u % 1000));
            for (size_t k = 0; k + 1 < SensorTypeCount; ++k)
                r.Samples.push_back(TSampleData::from(TRegistrationSample{v - 500, v + 500, v}));
            TRegistrationPulseSample pulse;
            pulse.Integral = step % 97;
            r.Samples.push_back(TSampleData::from(pulse));
        }
        return TRegistrations{r};
    }();
    return raw;
}

TExploreContext quietContext() {
    TExploreContext context;
    context.SeriesColour = [](const QString&) { return QColor(Qt::darkBlue); };
    return context;
}

// SetData (decoding included) up to the first drawn frame.
void BM_FirstPlotOfAYear(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TRegistrations copy = YearLongDownload();
        auto* form = new TExploreForm(quietContext());
        form->show();
        state.ResumeTiming();
        form->SetData(std::move(copy));
        form->Chart->replot(QCustomPlot::rpImmediateRefresh);
        state.PauseTiming();
        form->MarkSaved();
        delete form;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPlotOfAYear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Pans a view of state.range(0) thousandths of the year across it: each step a
// new visible range decimated again, then drawn when `draw`.
void panAcrossTheYear(benchmark::State& state, bool draw) {
    TRegistrations copy = YearLongDownload();
    auto* form = new TExploreForm(quietContext());
    form->show();
    form->SetData(std::move(copy));
    form->Chart->replot(QCustomPlot::rpImmediateRefresh);
    const double begin = form->Chart->xAxis->range().lower, end = form->Chart->xAxis->range().upper;
    const double span = (end - begin) * static_cast<double>(state.range(0)) / 1000.0;
    double lo = begin;
    for (auto _ : state) {
        lo += span / 7;
        if (lo + span > end)
            lo = begin;
        form->SetVisibleRange(lo, lo + span);
        if (draw)
            form->Chart->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["pyramid_MB"] = static_cast<double>(form->PyramidBytes()) / 1e6;
    state.counters["records_MB"] = YearOfMinutes * SensorTypeCount * sizeof(TSampleData) / 1e6;
    form->MarkSaved();
    delete form;
}

void BM_ZoomAndPanReplot(benchmark::State& state) { panAcrossTheYear(state, true); }
// Visible part of the year in thousandths: all of it, a month, a day.
BENCHMARK(BM_ZoomAndPanReplot)->Arg(1000)->Arg(83)->Arg(3)->Unit(benchmark::kMillisecond);

// The decimation alone (no drawing): the 22 lines and the fitted value axes.
void BM_DecimateVisibleRange(benchmark::State& state) { panAcrossTheYear(state, false); }
BENCHMARK(BM_DecimateVisibleRange)->Arg(1000)->Arg(83)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

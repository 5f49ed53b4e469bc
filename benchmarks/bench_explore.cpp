// The data explorer on a year of one-minute steps with all eight channels
// (525,600 steps, 22 series): the first plot after SetData, and a replot after
// zooming or panning, each drawn to the offscreen platform; and the decimation
// of a new range without the drawing.
//
// Four years (2,102,400 steps, a 201 MB file): "Open download..." from the file
// to the first drawn frame, as the program does it (read and prepared on a
// worker thread behind the progress dialog), and one mouse-wheel step on the
// chart with its replot.
//
// Totals of the four years per hour, day and month (the library call, and the
// explorer's totals panel with its table and bars), beside a straightforward
// computation through the decoder's public accessors in the same run.
#include "DownloadOpening.h"
#include "ExplorerFixture.h"
#include "ExplorerGraph.h"
#include "frmExplore.h"
#include "StepStatistics.h"
#include "Totals.h"
#include "TotalsPanel.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

using namespace pyralo;

constexpr size_t YearOfMinutes = 525600;
constexpr size_t FourYearsOfMinutes = 4 * YearOfMinutes;

const TRegistrations& YearLongDownload() {
    static const TRegistrations raw = bench::WavyMinuteSteps(YearOfMinutes);
    return raw;
}

// The four years as a raw download file, written once per run (TMPDIR, else /tmp).
const QString& FourYearFile() {
    static const QString path = [] {
        const QString file = QDir::temp().filePath(QStringLiteral("bench-explore-four-years.pyralo"));
        TRawDownload download;
        download.SerialNumber = QStringLiteral("PY-0012345");
        download.Registrations = bench::WavyMinuteSteps(FourYearsOfMinutes);
        SaveRawDownload(file, download);
        return file;
    }();
    return path;
}

// The same four years as 208 weekly downloads, one registration of a week each.
const QStringList& WeeklyFiles() {
    static const QStringList files = [] {
        QStringList written;
        const QDir folder(QDir::temp().filePath(QStringLiteral("bench-explore-weeks")));
        folder.mkpath(QStringLiteral("."));
        for (size_t w = 0; w < FourYearsOfMinutes / bench::WeekOfMinutes; ++w) {
            TRawDownload download;
            download.SerialNumber = QStringLiteral("PY-0012345");
            download.Registrations =
                bench::WavyMinuteSteps(bench::WeekOfMinutes, w * bench::WeekOfMinutes);
            written << folder.filePath(
                QStringLiteral("week-%1.pyralo").arg(w, 3, 10, QLatin1Char('0')));
            SaveRawDownload(written.back(), download);
        }
        return written;
    }();
    return files;
}

struct TRemoveWeeklyFiles {
    ~TRemoveWeeklyFiles() {
        QDir(QDir::temp().filePath(QStringLiteral("bench-explore-weeks"))).removeRecursively();
    }
};

void SelectAll(TExploreForm& Form) {
    std::vector<size_t> all(Form.Parser().MeasurementSeries().size());
    for (size_t r = 0; r < all.size(); ++r)
        all[r] = r;
    Form.SelectRegistrations(all);
}

struct TRemoveFourYearFile {
    ~TRemoveFourYearFile() { QFile::remove(QDir::temp().filePath(QStringLiteral("bench-explore-four-years.pyralo"))); }
};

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

// Open (on the worker thread behind the progress dialog, filling the explorer
// it is given) up to the first drawn frame, every iteration. longest_stall_ms is
// the longest time the event loop did not get round to a 10 ms timer meanwhile:
// how long the windows were unresponsive at worst.
template <class Open> void TimeOpenToFirstFrame(benchmark::State& state, const Open& open) {
    double longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        double stall = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        tick.start(10);
        auto* form = new TExploreForm(quietContext());
        open(*form);
        form->show();
        QCoreApplication::processEvents(); // the layout, and the queued replot at the window's size
        form->Chart->replot(QCustomPlot::rpImmediateRefresh);
        stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        longestStall = std::max(longestStall, stall);
        state.PauseTiming();
        form->MarkSaved();
        delete form;
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
}

// "Open download..." of four years to the first drawn frame.
void BM_OpenFourYears(benchmark::State& state) {
    const QString& file = FourYearFile();
    TimeOpenToFirstFrame(state, [&](TExploreForm& form) {
        std::optional<TOpenedDownload> opened = OpenDownloadWithProgress(file, nullptr);
        form.SetData(std::move(opened->Data));
    });
    state.counters["file_MB"] = static_cast<double>(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_OpenFourYears)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

// The four years as 208 weekly files opened at once ("Open download..." with
// all of them chosen): read, merged and prepared on the worker thread, then all
// 208 registrations selected and drawn on one time axis.
void BM_OpenWeeklyFilesFourYears(benchmark::State& state) {
    const QStringList& files = WeeklyFiles();
    TimeOpenToFirstFrame(state, [&](TExploreForm& form) {
        std::optional<TOpenedDownloads> opened = OpenDownloadsWithProgress(files, nullptr);
        form.SetData(std::move(opened->Data), {}, opened->Merged.Partial);
        SelectAll(form);
    });
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_OpenWeeklyFilesFourYears)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// One mouse-wheel step on the chart at its centre, in and out in turn, with
// every replot it brings: between the whole four years and 85 % of them. With
// a first Arg of 208 the four years are the 208 weekly registrations, all
// selected. A second Arg of 1 has the series draw their lines through Qt's
// stroker and measure the mouse's distance over every segment, as QCPGraph
// does and the chart did before: the peer in the same run.
void BM_WheelStepFourYears(benchmark::State& state) {
    const bool weekly = state.range(0) > 1;
    const bool plain = state.range(1) != 0;
    auto* form = new TExploreForm(quietContext());
    if (weekly) {
        TOpenedDownloads opened = OpenDownloads(WeeklyFiles());
        form->SetData(std::move(opened.Data), {}, opened.Merged.Partial);
        SelectAll(*form);
    } else {
        std::optional<TOpenedDownload> opened = OpenDownload(FourYearFile());
        form->SetData(std::move(opened->Data));
    }
    for (size_t i = 0; i < SeriesCount; ++i)
        dynamic_cast<TExplorerGraph&>(*form->Series(i)).SetAsPlainGraph(plain);
    form->resize(1426, 815);
    form->show();
    QCoreApplication::processEvents();
    form->Chart->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF centre(form->Chart->axisRect()->center());
    int direction = 1; // the first step zooms in
    for (auto _ : state) {
        QWheelEvent wheel(centre, form->Chart->mapToGlobal(centre), QPoint(), QPoint(0, 120 * direction),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form->Chart, &wheel);
        // The chart replots itself after the zoom; a replot queued besides runs here.
        QCoreApplication::processEvents();
        direction = -direction;
    }
    state.counters["points_drawn"] = static_cast<double>(form->Series(0)->data()->size()) * SeriesCount;
    form->MarkSaved();
    delete form;
}
BENCHMARK(BM_WheelStepFourYears)
    ->ArgNames({"registrations", "plain"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({208, 0})
    ->Args({208, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The four years decoded, every radiation channel with an integral unit and a time
// base of 3600 s as a pyranometer's sensor table row gives them (the temperature
// has none, the pulse input is counted).
const TParser& FourYearsWithIntegralUnits() {
    static const TParser parser = [] {
        TRegistrations raw = bench::WavyMinuteSteps(FourYearsOfMinutes);
        for (TSensorType k : {stSmart0, stSmart1, stSmart2, stSmart3, stSmart4, stAnalog}) {
            setTextField(raw[0].Header.UnitInfo[k].IntegralUnit, QStringLiteral("Wh/m2"));
            raw[0].Header.UnitInfo[k].IntTimebase = 3600;
        }
        TParser p;
        p.DecodeBytes(std::move(raw));
        return p;
    }();
    return parser;
}

TTotalsPeriod periodOf(const benchmark::State& state) {
    return static_cast<TTotalsPeriod>(state.range(0));
}

// ComputeTotals over the four years: 2.1 million steps, six channels and the pulses.
void BM_TotalsFourYears(benchmark::State& state) {
    const TParser& parser = FourYearsWithIntegralUnits();
    size_t rows = 0;
    for (auto _ : state) {
        const TTotals totals = ComputeTotals(parser, periodOf(state));
        rows = totals.Rows.size();
        benchmark::DoNotOptimize(totals.Rows.data());
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_TotalsFourYears)
    ->Arg(int(TTotalsPeriod::Hour))
    ->Arg(int(TTotalsPeriod::Day))
    ->Arg(int(TTotalsPeriod::Month))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The peer: the same sums written the plain way, step by step through the decoder's
// TSample accessors into a map per period (the steps are whole minutes, so none
// crosses a period's boundary here). Its result is checked against the library's.
void BM_TotalsFourYearsPeer(benchmark::State& state) {
    const TParser& parser = FourYearsWithIntegralUnits();
    const TMeasurementSerie& serie = parser.MeasurementSeries()[0];
    const TTotalsPeriod per = periodOf(state);
    const int64_t start = int64_t(std::llround((serie.StartDateTime() - 25569.0) * 86400.0));
    const double interval = serie.Header().Interval;
    std::map<int64_t, std::array<double, SensorTypeCount>> sums;
    for (auto _ : state) {
        sums.clear();
        for (size_t step = 0, steps = serie.StepCount(); step < steps; ++step) {
            const int64_t t = start + int64_t(step) * serie.Header().Interval;
            int64_t key = per == TTotalsPeriod::Hour ? t / 3600 : t / 86400;
            if (per == TTotalsPeriod::Month) {
                const QDate d = QDate(1970, 1, 1).addDays(key);
                key = d.year() * 12 + d.month();
            }
            auto& cell = sums[key];
            for (TSensorType k : serie.ChannelOrder()) {
                if (k == stTemperature)
                    continue;
                const double avg = serie.Value(k, step).Avg();
                cell[k] += k == stPulse ? avg : avg * interval / 3600.0;
            }
        }
        benchmark::DoNotOptimize(sums.size());
    }
    // The same totals as the library's, or the comparison means nothing.
    const TTotals totals = ComputeTotals(parser, per);
    if (totals.Rows.size() != sums.size()) {
        std::fprintf(stderr, "peer: %zu periods, library %zu\n", sums.size(), totals.Rows.size());
        std::abort();
    }
    size_t row = 0;
    for (const auto& [key, cell] : sums) {
        for (size_t c = 0; c < totals.Columns.size(); ++c) {
            const double want = cell[totals.Columns[c].Channel],
                         got = totals.Rows[row].Cells[c].Total;
            if (std::abs(want - got) > 1e-6 * std::max(1.0, std::abs(want))) {
                std::fprintf(stderr, "peer: period %zu column %zu: %.9g, library %.9g\n", row, c,
                             want, got);
                std::abort();
            }
        }
        ++row;
    }
    state.counters["rows"] = double(sums.size());
}
BENCHMARK(BM_TotalsFourYearsPeer)
    ->Arg(int(TTotalsPeriod::Hour))
    ->Arg(int(TTotalsPeriod::Day))
    ->Arg(int(TTotalsPeriod::Month))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The explorer's totals panel handed the four years, as selecting the registration
// does: the totals, the table's rows and the bars, drawn.
void BM_TotalsPanelFourYears(benchmark::State& state) {
    const TParser& parser = FourYearsWithIntegralUnits();
    TTotalsPanel panel({});
    panel.resize(480, 700);
    panel.show();
    panel.SetPer(periodOf(state));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        panel.SetRegistrations({&parser.MeasurementSeries()[0]});
        panel.BarChart->replot(QCustomPlot::rpImmediateRefresh);
        panel.repaint();
    }
    state.counters["rows"] = double(panel.Totals().Rows.size());
}
BENCHMARK(BM_TotalsPanelFourYears)
    ->Arg(int(TTotalsPeriod::Hour))
    ->Arg(int(TTotalsPeriod::Day))
    ->Arg(int(TTotalsPeriod::Month))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Cursors A and B at the first and the last of the four years' 2.1 million
// steps: the minimum, mean and maximum of all 22 series between them, the most
// one move of a cursor asks for.
std::vector<TStepColumn> AllColumns() {
    std::vector<TStepColumn> columns;
    for (const TSeriesDef& def : ExplorerSeries())
        columns.push_back({def.Channel, def.Statistic == TStatistic::Min   ? TStepField::Min
                                        : def.Statistic == TStatistic::Max ? TStepField::Max
                                                                           : TStepField::Avg});
    return columns;
}

void BM_CursorStatisticsFourYears(benchmark::State& state) {
    const TParser& parser = FourYearsWithIntegralUnits();
    const TMeasurementSerie* serie = &parser.MeasurementSeries()[0];
    const std::vector<TStepColumn> columns = AllColumns();
    const TWallSeconds first = WallSeconds(serie->StartDateTime());
    const TWallSeconds last = WallSeconds(serie->StepStart(serie->StepCount() - 1));
    for (auto _ : state) {
        const TStepsBetween between = SummariseSteps(std::span(&serie, 1), first, last, columns);
        benchmark::DoNotOptimize(between.Columns.data());
    }
    state.counters["steps"] = double(serie->StepCount());
}
BENCHMARK(BM_CursorStatisticsFourYears)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The peer: the same figures the plain way, through the decoder's TSample
// accessors, checked against the library's.
void BM_CursorStatisticsFourYearsPeer(benchmark::State& state) {
    const TParser& parser = FourYearsWithIntegralUnits();
    const TMeasurementSerie& serie = parser.MeasurementSeries()[0];
    const std::vector<TStepColumn> columns = AllColumns();
    std::vector<double> lo(columns.size()), hi(columns.size()), sum(columns.size());
    for (auto _ : state) {
        std::fill(lo.begin(), lo.end(), INFINITY);
        std::fill(hi.begin(), hi.end(), -INFINITY);
        std::fill(sum.begin(), sum.end(), 0.0);
        for (size_t step = 0, steps = serie.StepCount(); step < steps; ++step)
            for (size_t c = 0; c < columns.size(); ++c) {
                const TSample sample = serie.Value(columns[c].Channel, step);
                const double v = columns[c].Field == TStepField::Min   ? sample.Min()
                                 : columns[c].Field == TStepField::Max ? sample.Max()
                                                                       : sample.Avg();
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
                sum[c] += v;
            }
        benchmark::DoNotOptimize(sum.data());
    }
    const TMeasurementSerie* first = &serie;
    const TStepsBetween between =
        SummariseSteps(std::span(&first, 1), WallSeconds(serie.StartDateTime()),
                       WallSeconds(serie.StepStart(serie.StepCount() - 1)), columns);
    for (size_t c = 0; c < columns.size(); ++c) {
        const double mean = sum[c] / double(serie.StepCount());
        const TStepSummary& got = between.Columns[c];
        if (got.Min != lo[c] || got.Max != hi[c] ||
            std::abs(got.Mean - mean) > 1e-9 * std::max(1.0, std::abs(mean))) {
            std::fprintf(stderr, "peer: column %zu: %.9g %.9g %.9g, library %.9g %.9g %.9g\n", c,
                         lo[c], mean, hi[c], got.Min, got.Mean, got.Max);
            std::abort();
        }
    }
}
BENCHMARK(BM_CursorStatisticsFourYearsPeer)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The window: A on the first step, B on the last; Left and Right move B a step
// back and on in turn, each with the panel's figures and the cursors redrawn.
void BM_CursorKeyFourYears(benchmark::State& state) {
    auto* form = new TExploreForm(quietContext());
    std::optional<TOpenedDownload> opened = OpenDownload(FourYearFile());
    form->SetData(std::move(opened->Data));
    form->resize(1426, 815);
    form->show();
    QCoreApplication::processEvents();
    form->PlaceCursor(TCursorId::A, form->Chart->xAxis->range().lower);
    form->PlaceCursor(TCursorId::B, form->Chart->xAxis->range().upper - 1);
    form->Chart->setFocus();
    QCoreApplication::processEvents();
    bool left = true;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, left ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Chart, &key);
        QCoreApplication::processEvents();
        left = !left;
    }
    form->MarkSaved();
    delete form;
}
BENCHMARK(BM_CursorKeyFourYears)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TRemoveFourYearFile removeAtExit;
    const TRemoveWeeklyFiles removeWeeksAtExit;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// What the explorer draws of a long registration: for every series shown and
// every pixel column of the chart, the points plotted in the column reach the
// lowest and the highest value of the steps in it, and every point is a real
// step's value. A decimation that drops a one-step peak, mixes up two series or
// reads a block's extremes from the wrong steps fails here. The expected values
// come from the fixture's own numbers, never from the explorer's code.
#include "frmExplore.h"
#include "RawDownloadFile.h"
#include "RegistrationFixtures.h"

#include "DownloadOpening.h"

#include <qcustomplot.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

constexpr size_t Steps = 20000; // long enough for block extremes (two coarse blocks and more)
constexpr uint16_t Interval = 60;

// Every series' value at every step, as the fixture writes it: smart sensors,
// temperature and analog as hundredths (min, max, avg), the pulse input a count.
struct TFixture {
    std::array<std::vector<std::array<int32_t, 3>>, 7> Levels; // channel 0..6, step
    std::vector<uint64_t> Pulses;

    double value(const TSeriesDef& def, size_t step) const {
        if (def.Channel == stPulse)
            return static_cast<double>(Pulses[step]);
        return Levels[static_cast<size_t>(def.Channel)][step][static_cast<size_t>(def.Statistic)] /
               100.0;
    }

    TRegistrations registrations() const {
        std::vector<TSampleData> records;
        records.reserve(Steps * 8);
        for (size_t n = 0; n < Steps; ++n) {
            for (size_t k = 0; k < 7; ++k)
                records.push_back(Rec(Levels[k][n][0], Levels[k][n][1], Levels[k][n][2]));
            records.push_back(Pulse(Pulses[n]));
        }
        return {Registration(0x00FF, Clock(2025, 3, 1, 0, 0, 0), Interval, std::move(records))};
    }
};

// Noise of a few units on a slow wave, a different phase per channel, and single
// peaks of both signs where block edges and column edges make them easy to lose.
TFixture noisyFixtureWithPeaks() {
    TFixture f;
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed >> 24) - 128;
    };
    for (size_t k = 0; k < 7; ++k) {
        f.Levels[k].resize(Steps);
        for (size_t n = 0; n < Steps; ++n) {
            const auto wave =
                static_cast<int32_t>(5000 * std::sin(static_cast<double>(n + 997 * k) / 700.0));
            const int32_t avg = 20000 + wave + noise();
            f.Levels[k][n] = {avg - 300 + noise() / 4, avg + 300 + noise() / 4, avg};
        }
    }
    f.Pulses.resize(Steps);
    for (size_t n = 0; n < Steps; ++n)
        f.Pulses[n] = static_cast<uint64_t>(noise() + 200);
    struct Peak {
        size_t channel, statistic, step;
        int32_t level;
    };
    constexpr size_t Fine = TStepPyramid::FineSteps, Coarse = TStepPyramid::CoarseSteps;
    for (const Peak& p : {Peak{0, 0, 0, -90000},             // the very first step
                          Peak{1, 1, 64 * Fine + 37, 95000}, // inside a fine block
                          Peak{2, 2, 2 * Coarse - 1, 91000}, // last step of a coarse block
                          Peak{3, 0, 2 * Coarse, -93000},    // first step of the next one
                          Peak{4, 1, 3 * Fine - 1, 97000},   // at a fine block's edge
                          Peak{5, 2, 12345, -40000},         // temperature, on the right axis
                          Peak{6, 0, Steps - 1, -99000},     // the very last step
                          Peak{6, 1, Steps - 70, 99000}})    // in the last, partial block
        f.Levels[p.channel][p.step][p.statistic] = p.level;
    f.Pulses[Coarse + 5] = 1u << 20;
    return f;
}

class ExploreDecimation : public ::testing::Test {
protected:
    const TFixture fixture = noisyFixtureWithPeaks();
    TExploreForm* form = nullptr;
    double start = 0; // plot key of step 0

    void show(TExplorerData data) {
        form = new TExploreForm(TExploreContext{});
        form->SetData(std::move(data));
        form->resize(1000, 600);
        form->show();
        form->Chart->replot(QCustomPlot::rpImmediateRefresh);
        start = form->Chart->xAxis->range().lower;
    }
    void TearDown() override {
        if (form) {
            form->MarkSaved();
            delete form;
        }
    }

    // For every series and every pixel column of the visible range Lo..Hi.
    void expectEveryColumnKeepsItsExtremes(double Lo, double Hi) {
        form->SetVisibleRange(Lo, Hi);
        const int columns = form->Chart->axisRect()->width();
        ASSERT_GT(columns, 100);
        const double width = (Hi - Lo) / columns;
        // A step belongs to the column its start time falls in (the first visible
        // step, which starts before Lo, to the first). Starts within a hair of a
        // column edge may go either way and count for both neighbours.
        const auto firstStep =
            static_cast<size_t>(std::max(0.0, std::floor((Lo - start) / Interval)));
        const size_t lastStep =
            std::min(Steps - 1, static_cast<size_t>(std::floor((Hi - start) / Interval)));
        auto columnsOf = [&](size_t n) {
            const double at = (start + static_cast<double>(n) * Interval - Lo) / width;
            const double nearest = std::round(at);
            const bool onEdge = std::fabs(at - nearest) < 1e-6;
            auto clamp = [&](double c) {
                return static_cast<int>(std::clamp(c, 0.0, columns - 1.0));
            };
            return onEdge ? std::pair{clamp(nearest - 1), clamp(nearest)}
                          : std::pair{clamp(std::floor(at)), -1};
        };

        for (size_t i = 0; i < SeriesCount; ++i) {
            const TSeriesDef& def = ExplorerSeries()[i];
            SCOPED_TRACE(def.Name);
            ASSERT_TRUE(form->Series(i)->visible());
            constexpr double Inf = std::numeric_limits<double>::infinity();
            // Per column: extremes of the steps surely in it, of the steps perhaps
            // in it, and of the points drawn in it.
            std::vector<double> sureMin(columns, Inf), sureMax(columns, -Inf), mayMin(columns, Inf),
                mayMax(columns, -Inf), drawnMin(columns, Inf), drawnMax(columns, -Inf);
            for (size_t n = firstStep; n <= lastStep; ++n) {
                const double v = fixture.value(def, n);
                const auto [c, other] = columnsOf(n);
                for (int col : {c, other}) {
                    if (col < 0)
                        continue;
                    mayMin[col] = std::min(mayMin[col], v);
                    mayMax[col] = std::max(mayMax[col], v);
                }
                if (other < 0) {
                    sureMin[c] = std::min(sureMin[c], v);
                    sureMax[c] = std::max(sureMax[c], v);
                }
            }
            const auto points = form->Series(i)->data();
            ASSERT_GT(points->size(), 1);
            for (auto p = points->constBegin(); p != points->constEnd(); ++p) {
                const double step = (p->key - start) / Interval;
                ASSERT_EQ(step, std::round(step)) << "points sit on step starts";
                const auto n = static_cast<size_t>(step);
                if (p + 1 == points->constEnd() && n == lastStep + 1) {
                    EXPECT_EQ(p->value, (p - 1)->value) << "the closing point ends the last step";
                    continue;
                }
                ASSERT_GE(n, firstStep);
                ASSERT_LE(n, lastStep);
                ASSERT_EQ(p->value, fixture.value(def, n))
                    << "step " << n << " is drawn at its own value";
                const auto [c, other] = columnsOf(n);
                for (int col : {c, other}) {
                    if (col < 0)
                        continue;
                    drawnMin[col] = std::min(drawnMin[col], p->value);
                    drawnMax[col] = std::max(drawnMax[col], p->value);
                }
            }
            for (int c = 0; c < columns; ++c) {
                EXPECT_LE(drawnMin[c], sureMin[c]) << "column " << c << " loses its lowest value";
                EXPECT_GE(drawnMax[c], sureMax[c]) << "column " << c << " loses its highest value";
                if (drawnMin[c] != Inf) {
                    EXPECT_GE(drawnMin[c], mayMin[c]) << "column " << c;
                    EXPECT_LE(drawnMax[c], mayMax[c]) << "column " << c;
                }
            }
        }
    }
};

TEST_F(ExploreDecimation, EveryColumnOfEverySeriesKeepsItsLowestAndHighestValue) {
    show(PrepareExplorerData(fixture.registrations()));
    const double end = start + static_cast<double>(Steps) * Interval;
    ASSERT_EQ(form->Chart->xAxis->range().upper, end);
    const struct {
        const char* name;
        double lo, hi;
    } views[] = {
        {"whole registration", start, end},
        {"zoomed, edges between steps", start + 3333.3 * Interval, start + 15555.5 * Interval},
        {"a tenth at the end", end - 2000.5 * Interval, end},
        {"fewer steps than columns", start + 8000 * Interval, start + 8300 * Interval},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        expectEveryColumnKeepsItsExtremes(view.lo, view.hi);
    }
}

// The same through "Open download...": the file read on the worker thread and
// prepared there, block extremes included.
TEST_F(ExploreDecimation, ADownloadOpenedFromItsFileDrawsTheSameExtremes) {
    QTemporaryDir dir;
    const QString file = dir.filePath("long.pyralo");
    TRawDownload download;
    download.Registrations = fixture.registrations();
    SaveRawDownload(file, download);
    std::optional<TOpenedDownload> opened = OpenDownloadWithProgress(file, nullptr);
    ASSERT_TRUE(opened);
    EXPECT_GT(opened->Data.PyramidBytes(), 0u);
    show(std::move(opened->Data));
    const double end = start + static_cast<double>(Steps) * Interval;
    expectEveryColumnKeepsItsExtremes(start, end);
    expectEveryColumnKeepsItsExtremes(start + 777.7 * Interval, start + 19000.2 * Interval);
}

} // namespace

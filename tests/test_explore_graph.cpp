// The explorer's series paint their step lines as runs of pixels instead of
// through Qt's line stroker. Nothing may change on screen or in a saved PNG:
// every test here renders the same thing both ways, Qt's own drawPolyline (or
// QCPGraph's drawing) and the runs, and compares the images pixel for pixel.
// A run that starts a pixel early, a join drawn differently, a clipped line
// that starts elsewhere or a colour rounded otherwise fails here, and so does
// a Qt whose stroker follows other rules.
#include "CosmeticLinePixels.h"
#include "ExplorerGraph.h"
#include "ExplorerSeries.h"
#include "frmExplore.h"
#include "PlotSheet.h"
#include "RegistrationFixtures.h"

#include <qcustomplot.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace pyralo;
using namespace pyralo::fixtures;

namespace {

constexpr QRgb Ink = 0xff0a14c8;

// "" when equal, else where they first differ.
std::string FirstDifference(const QImage& Qt, const QImage& Runs) {
    if (Qt.size() != Runs.size())
        return "sizes differ";
    const QImage a = Qt.convertToFormat(QImage::Format_ARGB32);
    const QImage b = Runs.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": Qt " +
                       QString::number(a.pixel(x, y), 16).toStdString() + ", runs " +
                       QString::number(b.pixel(x, y), 16).toStdString();
    return {};
}

// The polyline as Qt's raster engine draws it: aliased, cosmetic, solid.
QImage StrokedByQt(const std::vector<QPointF>& Points, QSize Size, Qt::PenCapStyle Cap) {
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QPen pen{QColor::fromRgba(Ink)};
    pen.setWidth(0);
    pen.setCapStyle(Cap);
    painter.setPen(pen);
    painter.drawPolyline(Points.data(), static_cast<int>(Points.size()));
    return image;
}

QImage PaintedAsRuns(const std::vector<QPointF>& Points, QSize Size, Qt::PenCapStyle Cap) {
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::vector<TPixelRun> runs;
    TCosmeticLinePixels(Size.width(), Size.height())
        .AddPolyline(Points.data(), static_cast<int>(Points.size()), Cap != Qt::FlatCap, runs);
    for (const TPixelRun& run : runs)
        for (int k = 0; k < run.Length; ++k) {
            const QPoint p = run.Vertical ? QPoint(run.X, run.Y + k) : QPoint(run.X + k, run.Y);
            if (image.rect().contains(p))
                image.setPixel(p, Ink);
        }
    return image;
}

struct TLineCase {
    const char* Name;
    std::vector<QPointF> Points;
};

// Step lines as the explorer's decimation makes them, and the joins and edges
// where the stroker's rules show.
const std::vector<TLineCase>& HandMadeLines() {
    static const std::vector<TLineCase> cases{
        {"steps on whole pixels", {{2, 5}, {10, 5}, {10, 30}, {20, 30}, {20, 8}, {40, 8}}},
        {"steps on pixel centres",
         {{2.5, 5.5}, {10.5, 5.5}, {10.5, 30.5}, {20.5, 30.5}, {20.5, 8.5}}},
        {"one column: first, lowest, highest, last",
         {{12.1, 20.3},
          {12.3, 20.3},
          {12.3, 40.7},
          {12.6, 40.7},
          {12.6, 3.2},
          {12.9, 3.2},
          {12.9, 25.5},
          {13.2, 25.5}}},
        {"columns of sub-pixel steps",
         {{3.05, 30},
          {3.4, 30},
          {3.4, 10},
          {3.75, 10},
          {3.75, 44},
          {4.1, 44},
          {4.1, 12},
          {4.45, 12},
          {4.45, 40.2},
          {4.8, 40.2},
          {4.8, 2},
          {5.15, 2},
          {5.15, 33.3}}},
        {"up and down on one x",
         {{30, 40}, {30.4, 40}, {30.4, 4}, {30.4, 44}, {30.4, 20}, {36, 20}}},
        {"a segment shorter than a pixel between long ones",
         {{5, 10.2}, {5.3, 10.2}, {5.3, 10.6}, {25, 10.6}}},
        {"leaving the image at every side",
         {{-20, 20}, {30, 20}, {30, -15}, {50, -15}, {50, 70}, {90, 70}}},
        {"starting far outside", {{-5000, 12}, {20, 12}, {20, 30}, {7000, 30}}},
        {"on the last row and column", {{0, 47}, {63, 47}, {63, 0}, {63.9, 0}, {63.9, 47.9}}},
        {"gentle slopes", {{1, 1}, {60, 7.5}, {58, 46}, {3.3, 41.2}, {2.2, 2.9}}},
        {"steep slopes", {{10, 1}, {12.7, 46}, {13.1, 2}, {30.2, 45.5}}},
        {"negative fractions", {{-0.7, -0.2}, {-0.3, 20.6}, {40.4, 20.6}}},
    };
    return cases;
}

void ExpectSamePixels(const std::vector<QPointF>& Points, QSize Size, Qt::PenCapStyle Cap,
                      const std::string& What) {
    EXPECT_EQ(FirstDifference(StrokedByQt(Points, Size, Cap), PaintedAsRuns(Points, Size, Cap)), "")
        << What;
}

TEST(CosmeticLinePixels, HandMadeLinesGiveTheStrokersPixels) {
    for (const TLineCase& line : HandMadeLines())
        for (Qt::PenCapStyle cap : {Qt::SquareCap, Qt::FlatCap})
            ExpectSamePixels(line.Points, QSize(64, 48), cap,
                             std::string(line.Name) +
                                 (cap == Qt::FlatCap ? ", flat caps" : ", square caps"));
}

// Random step lines (long and sub-pixel steps), wild polylines and near-vertical
// zigzags, reaching past the image, a fixed seed so a failure repeats.
TEST(CosmeticLinePixels, RandomPolylinesGiveTheStrokersPixels) {
    const QSize size(120, 90);
    std::mt19937 random(20270105);
    int failures = 0;
    for (int i = 0; i < 3000 && failures < 5; ++i) {
        const double spread = i % 4 == 0 ? 3000 : 5;
        std::uniform_real_distribution<double> x(-spread, size.width() + spread),
            y(-spread, size.height() + spread), small(0, 1.5);
        auto sign = [&] { return random() % 2 ? 1.0 : -1.0; };
        const int kind = i % 3;
        std::vector<QPointF> points{{x(random), y(random)}};
        const int count = 2 + static_cast<int>(random() % 14);
        for (int k = 1; k < count; ++k) {
            QPointF p = points.back();
            if (kind == 0) {
                if (k % 2)
                    p.rx() += random() % 2 ? small(random) : 20 * small(random);
                else
                    p.ry() = y(random);
            } else if (kind == 1) {
                p = QPointF(x(random), y(random));
            } else if (random() % 2) {
                p.rx() += sign() * small(random);
            } else {
                p.ry() += sign() * 30 * small(random);
            }
            points.push_back(p);
        }
        if (points.front() == points.back())
            continue; // closed: the stroker joins the ends, a case the graph leaves to it
        const Qt::PenCapStyle cap = i % 2 ? Qt::SquareCap : Qt::FlatCap;
        const std::string difference =
            FirstDifference(StrokedByQt(points, size, cap), PaintedAsRuns(points, size, cap));
        if (!difference.empty()) {
            ++failures;
            std::string list;
            for (const QPointF& p : points)
                list += " (" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
            ADD_FAILURE() << "polyline " << i << ":" << list << ": " << difference;
        }
    }
}

// Past 65,535 points the raster engine hands the polyline on another way.
TEST(CosmeticLinePixels, APolylineOfMoreThan65535PointsGivesTheStrokersPixels) {
    std::vector<QPointF> points;
    for (int n = 0; n < 40000; ++n) {
        const double x = 1 + n * 0.005;
        const double level = 5 + (n * 7919 % 83) * 0.5;
        points.push_back({x, points.empty() ? level : points.back().y()});
        points.push_back({x, level});
    }
    ASSERT_GT(points.size(), 65535u);
    ExpectSamePixels(points, QSize(220, 50), Qt::SquareCap, "long polyline");
}

// A chart of explorer series drawn both ways.
class ExplorerGraphPixels : public ::testing::Test {
protected:
    QCustomPlot plot;
    std::vector<TExplorerGraph*> graphs;

    void SetUp() override {
        plot.resize(420, 260);
        plot.setBackground(Qt::white);
        // Three lines: an HSV preferences colour, a plain one, and one on the right axis.
        plot.yAxis2->setVisible(true);
        const QColor colours[] = {DefaultSeriesColour(QStringLiteral("btnSmart1Avg")),
                                  QColor(200, 30, 40),
                                  DefaultSeriesColour(QStringLiteral("btnTemperatureMax"))};
        for (int i = 0; i < 3; ++i) {
            auto* graph = new TExplorerGraph(plot.xAxis, i == 2 ? plot.yAxis2 : plot.yAxis);
            graph->setLineStyle(QCPGraph::lsStepLeft);
            graph->setAdaptiveSampling(false);
            graph->setAntialiased(false);
            graph->setPen(QPen(colours[i]));
            graphs.push_back(graph);
        }
        // Dense columns of four points each (as the decimation leaves them),
        // a gap without values, then sparse steps reaching past the axes.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> level(-10, 110);
        for (size_t g = 0; g < graphs.size(); ++g) {
            QVector<QCPGraphData> data;
            for (int column = 0; column < 300; ++column)
                for (int k = 0; k < 4; ++k)
                    data.push_back(
                        {column + k * 0.23 + 0.01 * static_cast<double>(g), level(random)});
            data.push_back({data.back().key, std::numeric_limits<double>::quiet_NaN()});
            for (int step = 0; step < 12; ++step)
                data.push_back({320 + step * 7.3, level(random) * 1.4 - 20});
            graphs[g]->data()->set(data, true);
        }
        plot.xAxis->setRange(-3.3, 410);
        plot.yAxis->setRange(0, 100);
        plot.yAxis2->setRange(-5, 95);
    }

    void SetStroker(bool Value) {
        for (TExplorerGraph* g : graphs)
            g->SetAsPlainGraph(Value);
    }
    int RunDraws() const {
        int n = 0;
        for (const TExplorerGraph* g : graphs)
            n += g->RunDraws();
        return n;
    }
    // Renders with Render both ways; the runs must have been used (or not, when
    // RunsExpected is false) and the images must match.
    template <class Render>
    void ExpectSameBothWays(const Render& render, bool RunsExpected = true) {
        const int start = RunDraws();
        SetStroker(true);
        const QImage stroked = render();
        EXPECT_EQ(RunDraws(), start) << "the stroker's way paints no runs";
        SetStroker(false);
        const QImage runs = render();
        if (RunsExpected) // a replot may come with the grab
            EXPECT_GE(RunDraws(), start + static_cast<int>(graphs.size()))
                << "every line painted as runs";
        else
            EXPECT_EQ(RunDraws(), start) << "left to QCPGraph";
        EXPECT_EQ(FirstDifference(stroked, runs), "");
    }
};

TEST_F(ExplorerGraphPixels, OnScreenTheChartIsTheSameBothWays) {
    ExpectSameBothWays([&] {
        plot.replot(QCustomPlot::rpImmediateRefresh);
        return plot.grab().toImage();
    });
}

TEST_F(ExplorerGraphPixels, ScaledTranslatedAndClippedRendersAreTheSameBothWays) {
    // A painter that scales (as a screen of 1.5 device pixels per pixel does).
    ExpectSameBothWays([&] {
        QImage image(630, 390, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QCPPainter painter(&image);
        painter.scale(1.5, 1.5);
        plot.toPainter(&painter, 420, 260);
        return image;
    });
    // A pixmap of two device pixels per pixel, as a high-resolution screen's
    // paint buffers are.
    ExpectSameBothWays([&] {
        QPixmap pixmap(840, 520);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::white);
        QCPPainter painter(&pixmap);
        plot.toPainter(&painter, 420, 260);
        painter.end();
        return pixmap.toImage();
    });
    // Onto an RGB32 image at a fractional offset, as a saved PNG is drawn.
    ExpectSameBothWays([&] {
        QImage image(500, 320, QImage::Format_RGB32);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(13, 27.35);
        plot.toPainter(&painter, 420, 260);
        return image;
    });
}

// A registration with one step in view, or a line of a single point.
TEST_F(ExplorerGraphPixels, LinesOfOneAndTwoPointsAreTheSameBothWays) {
    graphs[0]->data()->set({{100, 50}}, true);
    graphs[1]->data()->set({{100, 20}, {100.4, 20}}, true);
    graphs[2]->data()->set({{50, 30}, {250, 30}}, true);
    ExpectSameBothWays([&] {
        plot.replot(QCustomPlot::rpImmediateRefresh);
        return plot.grab().toImage();
    });
}

TEST_F(ExplorerGraphPixels, WhatRunsCannotMatchIsLeftToQCPGraph) {
    struct TCase {
        const char* Name;
        std::function<void(TExplorerGraph&)> Change;
    };
    const TCase cases[] = {
        {"antialiased", [](TExplorerGraph& g) { g.setAntialiased(true); }},
        {"see-through pen", [](TExplorerGraph& g) { g.setPen(QPen(QColor(200, 30, 40, 128))); }},
        {"two pixels wide", [](TExplorerGraph& g) { g.setPen(QPen(QColor(200, 30, 40), 2)); }},
        {"dashed", [](TExplorerGraph& g) { g.setPen(QPen(QColor(200, 30, 40), 1, Qt::DashLine)); }},
    };
    // A short stretch of each line: Qt strokes these cases as outlines, slowly.
    for (TExplorerGraph* g : graphs)
        g->data()->removeAfter(60);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (TExplorerGraph* g : graphs)
            c.Change(*g);
        ExpectSameBothWays(
            [&] {
                plot.replot(QCustomPlot::rpImmediateRefresh);
                return plot.grab().toImage();
            },
            false);
    }
    // Pixels of other sizes convert the colour their own way.
    ExpectSameBothWays(
        [&] {
            QImage image(420, 260, QImage::Format_RGB16);
            image.fill(Qt::white);
            QCPPainter painter(&image);
            plot.toPainter(&painter, 420, 260);
            return image;
        },
        false);
    // An image scaled up by QCustomPlot widens its lines with it.
    ExpectSameBothWays([&] { return plot.toPixmap(420, 260, 2.0).toImage(); }, false);
    // A PDF keeps its lines as lines.
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath(QStringLiteral("plot.pdf")));
    QCPPainter painter(&writer);
    painter.setMode(QCPPainter::pmVectorized);
    plot.toPainter(&painter, 420, 260);
    painter.end();
    EXPECT_EQ(RunDraws(), 0);
}

// The chart asks every series for its distance to the mouse on each wheel
// step: the answer must be QCPGraph's own, to the last bit.
TEST_F(ExplorerGraphPixels, DistanceToTheMouseIsQCPGraphsOwn) {
    plot.replot(QCustomPlot::rpImmediateRefresh);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(-10, 430), y(-10, 270);
    for (int i = 0; i < 400; ++i) {
        const QPointF at(x(random), y(random));
        for (const TExplorerGraph* g : graphs)
            for (bool onlySelectable : {false, true})
                ASSERT_EQ(g->selectTest(at, onlySelectable),
                          g->QCPGraph::selectTest(at, onlySelectable))
                    << at.x() << "," << at.y();
    }
}

// The explorer itself on two registrations (a gap between them), at the whole
// range and zoomed in until every step is drawn, and its saved PNG.
class ExplorerWindowPixels : public ::testing::Test {
protected:
    TExploreForm* form = nullptr;

    void SetUp() override {
        auto registration = [](TClockDateTime start, size_t steps, int phase) {
            std::vector<TSampleData> records;
            for (size_t n = 0; n < steps; ++n) {
                const auto v = static_cast<int32_t>(40000 + 30000 * std::sin((n + phase) * 0.01) +
                                                    (n * 7919 % 2000));
                for (int k = 0; k < 7; ++k)
                    records.push_back(Rec(v - 800 - 100 * k, v + 800 + 100 * k, v + 50 * k));
                records.push_back(Pulse(n % 89));
            }
            return Registration(0x00FF, start, 60, std::move(records));
        };
        TRegistrations registrations;
        registrations.push_back(registration(Clock(2026, 2, 1, 0, 0, 0), 30000, 0));
        registrations.push_back(registration(Clock(2026, 2, 23, 12, 0, 0), 9000, 500));
        form = new TExploreForm(TExploreContext{});
        form->SetData(std::move(registrations));
        form->SelectRegistrations({0, 1});
        form->resize(1000, 640);
        form->show();
        form->Chart->replot(QCustomPlot::rpImmediateRefresh);
    }
    void TearDown() override {
        form->MarkSaved();
        delete form;
    }
    void SetStroker(bool Value) {
        for (size_t i = 0; i < SeriesCount; ++i)
            dynamic_cast<TExplorerGraph&>(*form->Series(i)).SetAsPlainGraph(Value);
    }
    QImage Chart() {
        form->Chart->replot(QCustomPlot::rpImmediateRefresh);
        return form->Chart->grab().toImage();
    }
};

TEST_F(ExplorerWindowPixels, TheChartIsTheSameBothWaysWideAndZoomedIn) {
    const QCPRange whole = form->Chart->xAxis->range();
    for (double fraction : {1.0, 0.3, 0.004}) {
        SCOPED_TRACE(fraction);
        form->SetVisibleRange(whole.lower + whole.size() * 0.2,
                              whole.lower + whole.size() * (0.2 + fraction));
        ASSERT_GT(form->Series(0)->data()->size(), 10) << "the series keep their decimated points";
        SetStroker(true);
        const QImage stroked = Chart();
        SetStroker(false);
        EXPECT_EQ(FirstDifference(stroked, Chart()), "");
    }
}

TEST_F(ExplorerWindowPixels, TheSavedPngIsTheSameBothWays) {
    QTemporaryDir dir;
    const TPlotSheet sheet{QStringLiteral("PY-0012345"),
                           std::nullopt,
                           {{QStringLiteral("Smart sensor 1 Average"), Qt::blue}}};
    auto saved = [&](const QString& name) {
        const QString file = dir.filePath(name);
        EXPECT_EQ(SavePlotSheet(*form->Chart, sheet, file), std::nullopt);
        return QImage(file);
    };
    SetStroker(true);
    const QImage stroked = saved(QStringLiteral("stroked.png"));
    SetStroker(false);
    const int before = dynamic_cast<TExplorerGraph&>(*form->Series(0)).RunDraws();
    const QImage runs = saved(QStringLiteral("runs.png"));
    EXPECT_GT(dynamic_cast<TExplorerGraph&>(*form->Series(0)).RunDraws(), before);
    ASSERT_FALSE(stroked.isNull());
    EXPECT_EQ(FirstDifference(stroked, runs), "");
}

} // namespace

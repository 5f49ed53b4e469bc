#include "DriftChart.h"

#include <algorithm>

namespace pyralo {

namespace {

const QColor FoundColour(205, 110, 0);
const QColor LeftColour(30, 90, 200);
constexpr double Day = 24 * 3600.0;

// Dates in the user's zone, counts as whole numbers (no "8.39·10^6").
void setUpAxes(QCPAxisRect* rect, const QString& label) {
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd"));
    ticker->setTickCount(6);
    rect->axis(QCPAxis::atBottom)->setTicker(ticker);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    y->setLabel(label);
    y->setNumberFormat(QStringLiteral("f"));
    y->setNumberPrecision(0);
}

QCPGraph* addSeries(QCustomPlot* plot, QCPAxisRect* rect, const QString& name, bool asLeft) {
    QCPGraph* g = plot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    g->setName(name);
    const QColor colour = asLeft ? LeftColour : FoundColour;
    // As found dashed with open circles, as left solid with filled ones: the two
    // stay apart also in a grey printout.
    g->setPen(QPen(colour, 2, asLeft ? Qt::SolidLine : Qt::DashLine));
    g->setScatterStyle(
        asLeft ? QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 8)
               : QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(colour, 2), Qt::white, 9));
    return g;
}

void fill(QCPGraph* graph, const std::vector<TDriftPoint>& points, bool span) {
    QVector<double> keys, values;
    for (const TDriftPoint& p : points) {
        keys.append(static_cast<double>(p.When.toSecsSinceEpoch()));
        values.append(static_cast<double>(span ? p.Span : p.Offset));
    }
    graph->setData(keys, values, true);
}

} // namespace

TDriftChart::TDriftChart(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("DriftChart"));
    setBackground(Qt::white);
    setMinimumHeight(240);
    QCPAxisRect* offsetRect = axisRect();
    FSpanRect = new QCPAxisRect(this);
    plotLayout()->addElement(1, 0, FSpanRect);
    setUpAxes(offsetRect, QStringLiteral("Offset (counts)"));
    setUpAxes(FSpanRect, QStringLiteral("Span (counts)"));
    // One date axis for both: the lower plot follows the upper one.
    connect(offsetRect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
            FSpanRect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));
    auto* margins = new QCPMarginGroup(this);
    offsetRect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    FSpanRect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);

    OffsetAsFound = addSeries(this, offsetRect, QStringLiteral("as found"), false);
    OffsetAsLeft = addSeries(this, offsetRect, QStringLiteral("as left"), true);
    SpanAsFound = addSeries(this, FSpanRect, QStringLiteral("as found"), false);
    SpanAsLeft = addSeries(this, FSpanRect, QStringLiteral("as left"), true);
    // One legend row above both plots; the span series say the same again.
    legend->setVisible(true);
    legend->removeItem(legend->itemWithPlottable(SpanAsFound));
    legend->removeItem(legend->itemWithPlottable(SpanAsLeft));
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, legend);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    plotLayout()->setRowStretchFactor(0, 0.001);
}

void TDriftChart::Clear() {
    SetDrift({});
}

void TDriftChart::SetDrift(const TGainDrift& drift) {
    fill(OffsetAsFound, drift.AsFound, false);
    fill(OffsetAsLeft, drift.AsLeft, false);
    fill(SpanAsFound, drift.AsFound, true);
    fill(SpanAsLeft, drift.AsLeft, true);
    // The dates with a margin on each side, at least a month wide, so a single
    // calibration stands in the middle rather than on the frame.
    double first = 0, last = 0;
    bool any = false;
    for (const auto* points : {&drift.AsFound, &drift.AsLeft})
        for (const TDriftPoint& p : *points) {
            const double t = static_cast<double>(p.When.toSecsSinceEpoch());
            first = any ? std::min(first, t) : t;
            last = any ? std::max(last, t) : t;
            any = true;
        }
    if (any) {
        const double margin = std::max((last - first) * 0.06, 15 * Day);
        xAxis->setRange(first - margin, last + margin);
        for (QCPAxisRect* rect : {axisRect(), FSpanRect}) {
            bool found = false;
            QCPRange values;
            for (QCPGraph* g : rect->graphs()) {
                bool ok = false;
                const QCPRange r = g->getValueRange(ok);
                if (ok) {
                    values = found ? QCPRange(std::min(values.lower, r.lower),
                                              std::max(values.upper, r.upper))
                                   : r;
                    found = true;
                }
            }
            // A flat line (factors that did not move) still gets a scale around it.
            const double pad = std::max(values.size() * 0.1, 1.0);
            rect->axis(QCPAxis::atLeft)->setRange(values.lower - pad, values.upper + pad);
        }
    }
    replot();
}

} // namespace pyralo

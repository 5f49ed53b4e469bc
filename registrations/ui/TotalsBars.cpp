#include "TotalsBars.h"

#include "ExportLayout.h"
#include "FittingTimeTicker.h"

#include <qcustomplot.h>

#include <QFontMetrics>

#include <algorithm>
#include <limits>

namespace pyralo {

namespace {

// A value axis per unit, in the order the units come.
class TUnitAxes {
public:
    explicit TUnitAxes(QCustomPlot& chart) : FChart(chart) {}

    QCPAxis* axisFor(const QString& unit) {
        const qsizetype u = FUnits.indexOf(unit);
        if (u >= 0)
            return FAxes[size_t(u)];
        QCPAxis* axis = FAxes.empty()       ? FChart.yAxis
                        : FAxes.size() == 1 ? FChart.yAxis2
                                            : FChart.axisRect()->addAxis(QCPAxis::atRight);
        axis->setVisible(true);
        axis->setTickLabels(true);
        axis->setLabel(unit);
        FUnits << unit;
        FAxes.push_back(axis);
        return axis;
    }
    const std::vector<QCPAxis*>& axes() const { return FAxes; }

private:
    QCustomPlot& FChart;
    QStringList FUnits;
    std::vector<QCPAxis*> FAxes;
};

void addBars(QCustomPlot& chart, const TTotals& totals, size_t c, QCPAxis* axis,
             QCPBarsGroup* group, const QColor& colour) {
    auto* bars = new QCPBars(chart.xAxis, axis);
    bars->setName(ChannelTitle(totals.Columns[c].Channel));
    bars->setPen(QPen(colour.darker(130)));
    bars->setBrush(colour);
    bars->setWidthType(QCPBars::wtPlotCoords);
    bars->setBarsGroup(group);
    QVector<double> keys, values;
    double width = 0;
    for (const TTotalsRow& row : totals.Rows) {
        width = std::max(width, double(row.End - row.Start));
        if (!row.Cells[c].HasData())
            continue;
        keys << double(row.Start + row.End) / 2;
        values << row.Cells[c].Total;
    }
    // The columns of a period share 80 % of its width.
    bars->setWidth(width * 0.8 / double(totals.Columns.size()));
    bars->setData(keys, values, true);
}

void addSteps(QCustomPlot& chart, const TTotals& totals, size_t c, QCPAxis* axis,
              const QColor& colour) {
    QCPGraph* steps = chart.addGraph(chart.xAxis, axis);
    steps->setName(ChannelTitle(totals.Columns[c].Channel));
    steps->setPen(QPen(colour));
    // Not filled: thousands of periods make every pixel column a zigzag from the
    // lowest total to the highest, and filling that outline took a quarter of a
    // second for four years per hour; the line alone shows the same extremes.
    steps->setLineStyle(QCPGraph::lsStepLeft);
    steps->setAdaptiveSampling(true);
    // Horizontal and vertical edges only: smoothing them costs most of the drawing.
    steps->setAntialiased(false);
    QVector<double> keys, values;
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < totals.Rows.size(); ++i) {
        const TTotalsRow& row = totals.Rows[i];
        keys << double(row.Start);
        values << (row.Cells[c].HasData() ? row.Cells[c].Total : none);
        // A level lasts to its period's end, not across periods without data.
        if (i + 1 == totals.Rows.size() || totals.Rows[i + 1].Start != row.End) {
            keys << double(row.End);
            values << none;
        }
    }
    steps->setData(keys, values, true);
}

TTickUnit unitOf(TTotalsPeriod per) {
    switch (per) {
    case TTotalsPeriod::Hour:
        return TTickUnit::Hour;
    case TTotalsPeriod::Day:
        return TTickUnit::Day;
    case TTotalsPeriod::Month:
        return TTickUnit::Month;
    }
    return TTickUnit::Day;
}

// Within one year the year goes without saying ("05-22"); the table beside the
// bars names it.
QString labelForm(TTickUnit unit, bool oneYear) {
    switch (unit) {
    case TTickUnit::Second:
    case TTickUnit::Minute:
    case TTickUnit::Hour:
        return oneYear ? QStringLiteral("HH:mm\nMM-dd") : QStringLiteral("HH:mm\nyyyy-MM-dd");
    case TTickUnit::Day:
        return oneYear ? QStringLiteral("MM-dd") : QStringLiteral("yyyy-MM-dd");
    case TTickUnit::Month:
        return QStringLiteral("yyyy-MM");
    case TTickUnit::Year:
        return QStringLiteral("yyyy");
    }
    return {};
}

// Each label under the bars of the period it names, as many as fit the width.
void setTicks(QCustomPlot& chart, const TTotals& totals) {
    auto ticker = chart.xAxis->ticker().dynamicCast<TFittingTimeTicker>();
    if (!ticker)
        ticker = InstallFittingTimeTicker(chart, chart.xAxis, labelForm);
    ticker->SetPeriod(unitOf(totals.Per));
}

} // namespace

void ShowTotalsBars(QCustomPlot& Chart, const TTotals& Totals,
                    const std::function<QColor(TSensorType)>& Colour) {
    Chart.clearPlottables();
    // Axes added for a third unit and beyond go with the bars they carried.
    for (QCPAxis* axis : Chart.axisRect()->axes(QCPAxis::atRight))
        if (axis != Chart.yAxis2)
            Chart.axisRect()->removeAxis(axis);
    Chart.yAxis2->setVisible(false);
    Chart.yAxis->setLabel(QString());

    TUnitAxes axes(Chart);
    const bool bars = Totals.Rows.size() <= MaxBarPeriods;
    QCPBarsGroup* group = nullptr;
    if (bars) {
        group = new QCPBarsGroup(&Chart);
        group->setSpacingType(QCPBarsGroup::stAbsolute);
        group->setSpacing(0);
    }
    for (size_t c = 0; c < Totals.Columns.size(); ++c) {
        QCPAxis* axis = axes.axisFor(Totals.Columns[c].Unit);
        if (bars)
            addBars(Chart, Totals, c, axis, group, Colour(Totals.Columns[c].Channel));
        else
            addSteps(Chart, Totals, c, axis, Colour(Totals.Columns[c].Channel));
    }
    for (QCPAxis* axis : axes.axes()) {
        axis->rescale(true);
        // Bars stand on zero; a little room above the highest.
        const QCPRange r = axis->range();
        axis->setRange(std::min(0.0, r.lower * 1.05), std::max(0.0, r.upper * 1.05));
    }
    if (!axes.axes().empty() && !Totals.Rows.empty())
        Chart.xAxis->setRange(double(Totals.Rows.front().Start), double(Totals.Rows.back().End));
    setTicks(Chart, Totals);
    Chart.legend->setVisible(!Totals.Columns.empty());
    FitLegendColumns(Chart);
    FitValueTicks(Chart);
    Chart.replot(QCustomPlot::rpQueuedReplot);
}

bool FitValueTicks(QCustomPlot& Chart) {
    bool changed = false;
    for (QCPAxis* axis : Chart.axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
        const int line = QFontMetrics(axis->tickLabelFont()).height();
        // The ticker rounds its step to 1, 2, 2.5 or 5 times a power of ten, which
        // can give up to half as many ticks again as asked for: asking for one per
        // two lines keeps a line and a third between labels.
        const int count = std::clamp(Chart.axisRect()->height() / std::max(1, 2 * line), 1, 5);
        if (axis->ticker()->tickCount() != count) {
            axis->ticker()->setTickCount(count);
            changed = true;
        }
    }
    return changed;
}

bool FitLegendColumns(QCustomPlot& Chart) {
    QCPLegend* legend = Chart.legend;
    int widest = 0;
    int items = 0;
    // Cells of the grid past the last item are empty.
    for (int i = 0; i < legend->itemCount(); ++i)
        if (const QCPAbstractLegendItem* item = legend->item(i)) {
            widest = std::max(widest, item->minimumOuterSizeHint().width());
            ++items;
        }
    const int room =
        Chart.viewport().width() - legend->margins().left() - legend->margins().right();
    const int spacing = legend->columnSpacing();
    const int columns =
        std::clamp((room + spacing) / std::max(1, widest + spacing), 1, std::max(1, items));
    if (columns == legend->wrap())
        return false;
    legend->setWrap(columns);
    // The items move to their new cells only when the fill order is set again.
    legend->setFillOrder(legend->fillOrder(), true);
    return true;
}

} // namespace pyralo

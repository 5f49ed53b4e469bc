// The data explorer's read-out: the levels of the step under the mouse (or the
// keyboard's cursor) on a line of its own, a vertical line at that step in the
// plot, the crosshair's horizontal line with the values at the pointer, and the
// Y-axis box's word for a value range fixed by a zoom rectangle.
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

namespace pyralo {

namespace {

// The Y-axis box's extra line while zoomed is told apart from the choices by this.
constexpr int ZoomedRole = Qt::UserRole + 1;

} // namespace

void TExploreForm::MouseMoved(QMouseEvent* event) {
    ShowCrosshair(event->position());
    ShowCursorAt(Chart->xAxis->pixelToCoord(event->position().x()));
}

void TExploreForm::BuildCrosshair() {
    // Across the plot at the pointer's height, in pixels: it stays at the pointer
    // whatever the axes do.
    CrosshairLine = new QCPItemStraightLine(Chart);
    CrosshairLine->setLayer(QStringLiteral("cursor"));
    CrosshairLine->setPen(QPen(QColor(80, 80, 80), 1, Qt::DotLine));
    CrosshairLine->setSelectable(false);
    CrosshairLine->point1->setTypeX(QCPItemPosition::ptAxisRectRatio);
    CrosshairLine->point2->setTypeX(QCPItemPosition::ptAxisRectRatio);
    CrosshairLine->point1->setTypeY(QCPItemPosition::ptAbsolute);
    CrosshairLine->point2->setTypeY(QCPItemPosition::ptAbsolute);
    CrosshairLine->setVisible(false);
    CrosshairLabel = new QCPItemText(Chart);
    CrosshairLabel->setLayer(QStringLiteral("cursor"));
    CrosshairLabel->setSelectable(false);
    CrosshairLabel->position->setType(QCPItemPosition::ptAbsolute);
    CrosshairLabel->setPen(QPen(QColor(80, 80, 80)));
    CrosshairLabel->setBrush(QColor(255, 255, 255, 230));
    CrosshairLabel->setPadding(QMargins(4, 2, 4, 2));
    CrosshairLabel->setTextAlignment(Qt::AlignLeft);
    CrosshairLabel->setVisible(false);
}

void TExploreForm::ShowCrosshair(const QPointF& Pixel) {
    const QRect plot = Chart->axisRect()->rect();
    const bool inside = plot.contains(Pixel.toPoint());
    if (inside) {
        CrosshairLine->point1->setCoords(0, Pixel.y());
        CrosshairLine->point2->setCoords(1, Pixel.y());
        // The value at the pointer on every value axis shown, to a pixel's worth.
        QStringList values;
        for (QCPAxis* axis : {Chart->yAxis, Chart->yAxis2, PulseAxis}) {
            if (!axis->visible())
                continue;
            const double perPixel = axis->range().size() / std::max(plot.height(), 1);
            const int decimals =
                perPixel > 0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(perPixel))), 0, 6)
                             : 0;
            values << QStringLiteral("%1 %2").arg(
                QLocale::system().toString(axis->pixelToCoord(Pixel.y()), 'f', decimals),
                axis->label());
        }
        CrosshairLabel->setText(values.join(QLatin1Char('\n')));
        // Beside the pointer, turned inwards near the right and top edges.
        const bool left = Pixel.x() > plot.right() - 140, below = Pixel.y() < plot.top() + 50;
        CrosshairLabel->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                                             (below ? Qt::AlignTop : Qt::AlignBottom));
        CrosshairLabel->position->setCoords(Pixel.x() + (left ? -12 : 12),
                                            Pixel.y() + (below ? 12 : -8));
    }
    if (inside || CrosshairLine->visible()) {
        CrosshairLine->setVisible(inside);
        CrosshairLabel->setVisible(inside);
        CrosshairLine->layer()->replot();
    }
}

std::array<bool, 3> TExploreForm::HidePointerItems() {
    const std::array<bool, 3> shown{CrosshairLine->visible(), CrosshairLabel->visible(),
                                    CursorLine->visible()};
    CrosshairLine->setVisible(false);
    CrosshairLabel->setVisible(false);
    CursorLine->setVisible(false);
    return shown;
}

void TExploreForm::RestorePointerItems(const std::array<bool, 3>& Shown) {
    CrosshairLine->setVisible(Shown[0]);
    CrosshairLabel->setVisible(Shown[1]);
    CursorLine->setVisible(Shown[2]);
}

void TExploreForm::HideCrosshair() {
    if (!CrosshairLine->visible())
        return;
    CrosshairLine->setVisible(false);
    CrosshairLabel->setVisible(false);
    CrosshairLine->layer()->replot();
}

void TExploreForm::ShowCursorAt(std::optional<double> Key) {
    // The registration under the key, of those plotted; none in a gap.
    const std::optional<size_t> part = Key ? FTimeline.PartAt(*Key) : std::nullopt;
    FCursorPart = part.value_or(0);
    FCursorStep = part ? CursorStep(SerieOf(FTimeline.Parts()[*part]), PlotKeyToDateTime(*Key))
                       : std::nullopt;
    ShowCursorText(FCursorStep ? CursorText(*Key) : QString());
    const bool shown = FCursorStep.has_value();
    if (shown) {
        // At the start of the step, the time the read-out gives.
        const double at = FTimeline.Parts()[FCursorPart].Grid.StepStart(*FCursorStep);
        CursorLine->point1->setCoords(at, 0);
        CursorLine->point2->setCoords(at, 1);
    }
    if (shown || CursorLine->visible()) {
        CursorLine->setVisible(shown);
        CursorLine->layer()->replot();
    }
}

void TExploreForm::MoveCursorBy(int Steps) {
    const QCPRange view = Chart->xAxis->range();
    // On from the cursor, across the gaps into the next registration; or from
    // the step nearest the middle of the view.
    const std::optional<std::pair<size_t, size_t>> to =
        FCursorStep ? FTimeline.StepFrom(FCursorPart, *FCursorStep, Steps)
                    : FTimeline.NearestStep(view.center());
    if (!to)
        return;
    const TStepGrid& grid = FTimeline.Parts()[to->first].Grid;
    if (!(grid.Interval > 0))
        return;
    const double from = grid.StepStart(to->second);
    FollowIntoView(from, from + grid.Interval);
    // The middle of the step: clear of rounding at its edges.
    ShowCursorAt(from + grid.Interval / 2);
    // No pointer: no horizontal line.
    HideCrosshair();
}

void TExploreForm::FollowIntoView(double From, double Till) {
    // The view follows a cursor that leaves it; a run of such steps is one
    // entry of the zoom history.
    const QCPRange view = Chart->xAxis->range();
    if (From < view.lower)
        PanBy((From - view.lower) / view.size());
    else if (Till > view.upper)
        PanBy((Till - view.upper) / view.size());
    else
        return;
    RecordView(FollowRun);
}

double TExploreForm::CursorKey() const {
    const TStepGrid& grid = FTimeline.Parts()[FCursorPart].Grid;
    return grid.StepStart(FCursorStep.value_or(0)) + grid.Interval / 2;
}

void TExploreForm::ShowCursorText(const QString& Text) {
    FCursorFullText = QString(Text).replace(QLatin1Char('\n'), QStringLiteral("  "));
    lblCursor->setToolTip(Text);
    ElideCursorText();
}

void TExploreForm::ElideCursorText() {
    const int width = std::max(lblCursor->contentsRect().width(), 1);
    lblCursor->setText(ElidedReadout(FCursorFullText, lblCursor->fontMetrics(), width));
}

void TExploreForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The layout has set the line's new width by now.
    if (lblCursor)
        ElideCursorText();
}

QString TExploreForm::CursorText(double Key) const {
    const std::optional<size_t> part = FTimeline.PartAt(Key);
    if (!part)
        return {};
    const TMeasurementSerie* serie = &SerieOf(FTimeline.Parts()[*part]);
    std::vector<const TSeriesDef*> shown;
    for (size_t i = 0; i < SeriesCount; ++i)
        if (FSeries[i]->visible() && serie->ActiveChannels(ExplorerSeries()[i].Channel))
            shown.push_back(&ExplorerSeries()[i]);
    return CursorReadoutText(*serie, PlotKeyToDateTime(Key), shown);
}

void TExploreForm::SetValueZoomed(bool Zoomed) {
    FValueZoomed = Zoomed;
    // While a zoom rectangle fixes the left axis the box says so, with the range
    // in effect, instead of a choice that no longer holds. The line cannot be
    // chosen; choosing any choice, Home or a double click ends the zoom.
    const int last = cbYAxis->count() - 1;
    const bool present = last >= 0 && cbYAxis->itemData(last, ZoomedRole).toBool();
    const QSignalBlocker blocker(cbYAxis);
    if (!Zoomed) {
        if (present) {
            // A choice the user just made stands; otherwise the one before the zoom.
            const bool onZoomed = cbYAxis->currentIndex() == last;
            const int choice = cbYAxis->property("choiceBeforeZoom").toInt();
            cbYAxis->removeItem(last);
            if (onZoomed)
                cbYAxis->setCurrentIndex(std::clamp(choice, 0, cbYAxis->count() - 1));
        }
        return;
    }
    const QString text = ZoomedYAxisText(Chart->yAxis->range().lower, Chart->yAxis->range().upper);
    if (present) {
        cbYAxis->setItemText(last, text);
        return;
    }
    cbYAxis->setProperty("choiceBeforeZoom", cbYAxis->currentIndex());
    cbYAxis->addItem(text);
    cbYAxis->setItemData(last + 1, true, ZoomedRole);
    if (auto* model = qobject_cast<QStandardItemModel*>(cbYAxis->model()))
        model->item(last + 1)->setFlags(model->item(last + 1)->flags() &
                                        ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    cbYAxis->setCurrentIndex(last + 1);
}

} // namespace pyralo

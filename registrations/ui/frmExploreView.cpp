// The data explorer's view: the visible time range kept inside the data, zoom and
// pan by keyboard, and the zoom rectangle dragged with the mouse.
#include "frmExplore.h"

#include <qcustomplot.h>

#include <QKeyEvent>

#include <algorithm>
#include <utility>

namespace pyralo {

void TExploreForm::ResetView() {
    SetValueZoomed(false);
    SetVisibleRange(FTimeline.Start(), FTimeline.End());
}

void TExploreForm::SetVisibleRange(double Lo, double Hi) {
    ShowVisibleRange(Lo, Hi);
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TExploreForm::ShowVisibleRange(double Lo, double Hi) {
    const double dataLo = FTimeline.Start(), dataHi = FTimeline.End();
    const double dataWidth = dataHi - dataLo;
    if (!(dataWidth > 0)) {
        // No steps (or no interval): the range is the single instant Begin, shown a
        // second either side since an axis range cannot be empty.
        Lo = dataLo - 1;
        Hi = dataLo + 1;
    } else {
        if (Hi < Lo)
            std::swap(Lo, Hi);
        // Zooming in stops at a couple of time steps.
        const double minWidth =
            std::min(dataWidth, std::max(2 * FTimeline.ShortestInterval(), 1.0));
        if (Hi - Lo < minWidth) {
            const double centre = (Lo + Hi) / 2;
            Lo = centre - minWidth / 2;
            Hi = centre + minWidth / 2;
        }
        // Panning and zooming out stay inside the data.
        if (Hi - Lo >= dataWidth) {
            Lo = dataLo;
            Hi = dataHi;
        } else if (Lo < dataLo) {
            Hi += dataLo - Lo;
            Lo = dataLo;
        } else if (Hi > dataHi) {
            Lo -= Hi - dataHi;
            Hi = dataHi;
        }
    }
    FInRangeChange = true;
    Chart->xAxis->setRange(Lo, Hi);
    FInRangeChange = false;
    RefreshSeriesData();
    ApplyValueAxes();
}

void TExploreForm::ZoomBy(double Factor) {
    const QCPRange range = Chart->xAxis->range();
    const double half = range.size() * Factor / 2;
    SetVisibleRange(range.center() - half, range.center() + half);
}

void TExploreForm::PanBy(double Fraction) {
    const QCPRange range = Chart->xAxis->range();
    const double shift = range.size() * Fraction;
    SetVisibleRange(range.lower + shift, range.upper + shift);
}

void TExploreForm::keyPressEvent(QKeyEvent* event) {
    // The registration list keeps its own arrow keys; elsewhere they move the plot.
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(0.5);
        return;
    case Qt::Key_Minus:
        ZoomBy(2);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int direction = event->key() == Qt::Key_Left ? -1 : 1;
        // Shift moves the read-out's cursor a time step, as the mouse would.
        if (event->modifiers() & Qt::ShiftModifier)
            MoveCursorBy(direction);
        else
            PanBy(0.25 * direction);
        return;
    }
    case Qt::Key_Home:
        ResetView();
        return;
    case Qt::Key_Escape:
        // A work window (zoomed, perhaps unsaved) is closed with OK or the window's
        // close button, never by a stray Escape.
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TExploreForm::RangeChanged() {
    if (FInRangeChange)
        return;
    const QCPRange range = Chart->xAxis->range();
    // The chart's wheel zoom and drag replot it themselves once the range has
    // changed: a replot of ours as well would draw every step twice.
    ShowVisibleRange(range.lower, range.upper);
}

void TExploreForm::MousePressed(QMouseEvent* event) {
    // The right button, or Shift with the left, drags a zoom rectangle; the left pans.
    const bool rectangle = event->button() == Qt::RightButton ||
                           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    Chart->setSelectionRectMode(rectangle ? QCP::srmCustom : QCP::srmNone);
}

void TExploreForm::ZoomToRect(const QRect& pixels) {
    Chart->setSelectionRectMode(QCP::srmNone);
    if (pixels.width() < 3 && pixels.height() < 3)
        return;
    const QRect r = pixels.normalized();
    if (r.height() >= 3) {
        for (QCPAxis* axis : {Chart->yAxis, Chart->yAxis2, PulseAxis})
            axis->setRange(axis->pixelToCoord(r.bottom()), axis->pixelToCoord(r.top()));
        SetValueZoomed(true);
    }
    if (r.width() >= 3)
        SetVisibleRange(Chart->xAxis->pixelToCoord(r.left()), Chart->xAxis->pixelToCoord(r.right()));
    else
        Chart->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace pyralo

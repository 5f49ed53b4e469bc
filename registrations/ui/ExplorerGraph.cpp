#include "ExplorerGraph.h"

#include <QImage>
#include <QPaintEngine>
#include <QPixmap>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace pyralo {

namespace {

// One scratch image for all series (they are drawn one after another), grown
// to the largest plot drawn so far.
QImage& Scratch() {
    thread_local QImage image;
    return image;
}

// The painter's target is one that Qt's raster engine strokes with the
// cosmetic line pixels, at full opacity and replacing what is below. A
// non-cosmetic painter (an export scaled up) widens the line with the scale.
bool RasterTarget(const QCPPainter& Painter) {
    const QPaintDevice* device = Painter.device();
    const QPaintEngine* engine = Painter.paintEngine();
    return device && engine && engine->type() == QPaintEngine::Raster &&
           (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap) &&
           !Painter.modes().testFlag(QCPPainter::pmVectorized) && !Painter.modes().testFlag(QCPPainter::pmNonCosmetic) &&
           Painter.compositionMode() == QPainter::CompositionMode_SourceOver && Painter.opacity() == 1.0 &&
           !Painter.antialiasing();
}

// A solid, opaque pen that QCPGraph draws one pixel wide (a width of 1 becomes
// cosmetic on raster targets).
bool OnePixelOpaquePen(const QPen& Pen) {
    return Pen.style() == Qt::SolidLine && Pen.brush().style() == Qt::SolidPattern && Pen.color().rgba64().isOpaque() &&
           (Pen.widthF() == 0 || qFuzzyCompare(Pen.widthF(), 1.0));
}

} // namespace

TExplorerGraph::TExplorerGraph(QCPAxis* KeyAxis, QCPAxis* ValueAxis) : QCPGraph(KeyAxis, ValueAxis) {}

void TExplorerGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    if (FStrokerDrawing || !DrawRuns(painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

double TExplorerGraph::selectTest(const QPointF& pos, bool onlySelectable, QVariant* details) const {
    // The step line along a left-to-right key axis, where the line's points
    // run left to right; anything else, and the closest point asked for, as
    // QCPGraph does it.
    if (details || mLineStyle != lsStepLeft || !mScatterStyle.isNone() || !mKeyAxis || !mValueAxis ||
        mKeyAxis->orientation() != Qt::Horizontal || mKeyAxis->rangeReversed())
        return QCPGraph::selectTest(pos, onlySelectable, details);
    if ((onlySelectable && mSelectable == QCP::stNone) || mDataContainer->isEmpty())
        return -1;
    if (!mKeyAxis->axisRect()->rect().contains(pos.toPoint()) &&
        !mParentPlot->interactions().testFlag(QCP::iSelectPlottablesBeyondAxisRect))
        return -1;

    // The data points near Pos, as QCPGraph measures them.
    double nearest = std::numeric_limits<double>::max();
    const double tolerance = mParentPlot->selectionTolerance();
    double keyMin, keyMax, value;
    pixelsToCoords(pos - QPointF(tolerance, tolerance), keyMin, value);
    pixelsToCoords(pos + QPointF(tolerance, tolerance), keyMax, value);
    if (keyMin > keyMax)
        std::swap(keyMin, keyMax);
    const auto end = mDataContainer->findEnd(keyMax, true);
    for (auto it = mDataContainer->findBegin(keyMin, true); it != end; ++it)
        nearest = std::min(nearest, QCPVector2D(coordsToPixels(it->key, it->value) - pos).lengthSquared());

    // Then the segments outwards from Pos. A segment is no nearer than its
    // horizontal gap to Pos, and the gaps only grow from there on: once one
    // is as far as the nearest found, so is everything beyond it.
    QVector<QPointF> line;
    getLines(&line, QCPDataRange(0, dataCount()));
    const QCPVector2D at(pos);
    const qsizetype segments = line.size() - 1;
    auto gapSquared = [&](qsizetype i) {
        const double lo = std::min(line[i].x(), line[i + 1].x()), hi = std::max(line[i].x(), line[i + 1].x());
        const double gap = pos.x() < lo ? lo - pos.x() : pos.x() > hi ? pos.x() - hi : 0;
        return gap * gap;
    };
    auto measure = [&](qsizetype i) {
        const double d = at.distanceSquaredToLine(line[i], line[i + 1]);
        if (d < nearest) // a segment without a value measures NaN and counts for nothing
            nearest = d;
    };
    const qsizetype first = std::lower_bound(line.cbegin(), line.cend(), pos.x(),
                                             [](const QPointF& p, double x) { return p.x() < x; }) -
                            line.cbegin();
    const qsizetype middle = std::max<qsizetype>(first - 1, 0);
    for (qsizetype i = middle; i < segments && gapSquared(i) < nearest; ++i)
        measure(i);
    for (qsizetype i = std::min(middle, segments) - 1; i >= 0 && gapSquared(i) < nearest; --i)
        measure(i);
    return std::sqrt(nearest);
}

bool TExplorerGraph::DrawRuns(QCPPainter* Painter, const QVector<QPointF>& Lines) const {
    applyDefaultAntialiasingHint(Painter);
    if (!RasterTarget(*Painter) || !OnePixelOpaquePen(Painter->pen()) ||
        mParentPlot->plottingHints().testFlag(QCP::phFastPolylines))
        return false;
    const QTransform toDevice = Painter->deviceTransform();
    if (toDevice.type() > QTransform::TxScale)
        return false;
    const QPaintDevice& device = *Painter->device();
    const QRect deviceRect(0, 0, device.width(), device.height());

    // The polylines as QCPGraph hands them to the painter: split where a point
    // has no value, each stroked on its own.
    FRuns.clear();
    TCosmeticLinePixels pixels(deviceRect.width(), deviceRect.height());
    const bool squareCaps = Painter->pen().capStyle() != Qt::FlatCap;
    const qsizetype count = Lines.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= count; ++i) {
        if (i < count) {
            const QPointF& p = Lines[i];
            if (std::isinf(p.x()))
                return false; // reaches the stroker, which drops the segment: left to it
            if (!std::isnan(p.x()) && !std::isnan(p.y()) && !std::isinf(p.y()))
                continue;
        }
        const qsizetype n = i - start;
        if (n >= 2) {
            // The stroker closes a polyline that ends where it began.
            if (Lines[start] == Lines[i - 1]) {
                if (n > 2)
                    return false;
            } else {
                FDevicePoints.resize(static_cast<size_t>(n));
                for (qsizetype k = 0; k < n; ++k)
                    FDevicePoints[static_cast<size_t>(k)] = toDevice.map(Lines[start + k]);
                pixels.AddPolyline(FDevicePoints.data(), static_cast<int>(n), squareCaps, FRuns);
            }
        }
        start = i + 1;
    }

    // Draw in device pixels: the scratch image lands on them one to one.
    Painter->save();
    Painter->resetTransform();
    if (!Painter->deviceTransform().isIdentity())
        Painter->setWorldTransform(Painter->deviceTransform().inverted());
    if (!Painter->deviceTransform().isIdentity()) {
        Painter->restore();
        return false;
    }
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (const TPixelRun& run : FRuns) {
        minX = std::min(minX, run.X);
        minY = std::min(minY, run.Y);
        maxX = std::max(maxX, run.Vertical ? run.X : run.X + run.Length - 1);
        maxY = std::max(maxY, run.Vertical ? run.Y + run.Length - 1 : run.Y);
    }
    QRect bounds = FRuns.empty() ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    bounds &= deviceRect;
    if (Painter->hasClipping())
        bounds &= Painter->clipBoundingRect().toAlignedRect();
    ++FRunDraws;
    if (bounds.isEmpty()) {
        Painter->restore();
        return true;
    }

    QImage& scratch = Scratch();
    if (scratch.width() < bounds.width() || scratch.height() < bounds.height())
        scratch = QImage(std::max(scratch.width(), bounds.width()), std::max(scratch.height(), bounds.height()),
                         QImage::Format_ARGB32_Premultiplied);
    uchar* const bits = scratch.bits();
    const qsizetype stride = scratch.bytesPerLine();
    const size_t rowBytes = static_cast<size_t>(bounds.width()) * sizeof(quint32);
    for (int y = 0; y < bounds.height(); ++y)
        std::memset(bits + y * stride, 0, rowBytes);
    // The colour the stroker writes: the pen's, premultiplied (opaque here).
    const quint32 colour = qPremultiply(Painter->pen().color().rgba64()).toArgb32();
    const int left = bounds.left(), top = bounds.top(), right = bounds.right(), bottom = bounds.bottom();
    for (const TPixelRun& run : FRuns) {
        if (run.Vertical) {
            if (run.X < left || run.X > right)
                continue;
            const int y0 = std::max(run.Y, top), y1 = std::min(run.Y + run.Length - 1, bottom);
            uchar* at = bits + (y0 - top) * stride + (run.X - left) * qsizetype(sizeof(quint32));
            for (int y = y0; y <= y1; ++y, at += stride)
                *reinterpret_cast<quint32*>(at) = colour;
        } else {
            if (run.Y < top || run.Y > bottom)
                continue;
            const int x0 = std::max(run.X, left), x1 = std::min(run.X + run.Length - 1, right);
            auto* row = reinterpret_cast<quint32*>(bits + (run.Y - top) * stride);
            if (x0 <= x1)
                std::fill(row + (x0 - left), row + (x1 - left) + 1, colour);
        }
    }
    Painter->drawImage(bounds.topLeft(), scratch, QRect(QPoint(0, 0), bounds.size()));
    Painter->restore();
    return true;
}

} // namespace pyralo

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

// What painting a line takes, shared by all series (they are drawn one after
// another) and kept from draw to draw: the line's runs, one polyline in device
// pixels, and the image the runs are painted into, grown to the largest plot
// drawn so far.
struct TScratch {
    std::vector<TPixelRun> Runs;
    std::vector<QPointF> Points;
    QImage Image;
};

TScratch& Scratch() {
    thread_local TScratch scratch;
    return scratch;
}

// The painter's target is one that Qt's raster engine strokes with the
// cosmetic line pixels, at full opacity and replacing what is below. A
// non-cosmetic painter (an export scaled up) widens the line with the scale.
bool RasterTarget(const QCPPainter& Painter) {
    const QPaintDevice* device = Painter.device();
    const QPaintEngine* engine = Painter.paintEngine();
    // 32-bit pixels, which take the pen's colour as it is.
    auto thirtyTwoBits = [device] {
        if (device->devType() == QInternal::Pixmap)
            return static_cast<const QPixmap*>(device)->depth() == 32;
        const QImage::Format format = static_cast<const QImage*>(device)->format();
        return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
               format == QImage::Format_ARGB32;
    };
    return device && engine && engine->type() == QPaintEngine::Raster &&
           (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap) &&
           thirtyTwoBits() && !Painter.modes().testFlag(QCPPainter::pmVectorized) &&
           !Painter.modes().testFlag(QCPPainter::pmNonCosmetic) &&
           Painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           Painter.opacity() == 1.0 && !Painter.antialiasing();
}

// A solid, opaque pen that QCPGraph draws one pixel wide (a width of 1 becomes
// cosmetic on raster targets).
bool OnePixelOpaquePen(const QPen& Pen) {
    return Pen.style() == Qt::SolidLine && Pen.brush().style() == Qt::SolidPattern &&
           Pen.color().rgba64().isOpaque() &&
           (Pen.widthF() == 0 || qFuzzyCompare(Pen.widthF(), 1.0));
}

// Paints Runs (in device pixels) into Scratch, whose top left pixel stands for
// Bounds' top left; transparent elsewhere within Bounds' size.
void PaintRuns(const std::vector<TPixelRun>& Runs, const QRect& Bounds, quint32 Colour,
               QImage& Scratch) {
    if (Scratch.width() < Bounds.width() || Scratch.height() < Bounds.height())
        Scratch = QImage(std::max(Scratch.width(), Bounds.width()),
                         std::max(Scratch.height(), Bounds.height()),
                         QImage::Format_ARGB32_Premultiplied);
    uchar* const bits = Scratch.bits();
    const qsizetype stride = Scratch.bytesPerLine();
    const size_t rowBytes = static_cast<size_t>(Bounds.width()) * sizeof(quint32);
    for (int y = 0; y < Bounds.height(); ++y)
        std::memset(bits + y * stride, 0, rowBytes);
    const int left = Bounds.left(), top = Bounds.top(), right = Bounds.right(),
              bottom = Bounds.bottom();
    auto column = [&](int x, int y0, int y1) {
        if (x < left || x > right)
            return;
        y0 = std::max(y0, top);
        y1 = std::min(y1, bottom);
        uchar* at = bits + (y0 - top) * stride + (x - left) * qsizetype(sizeof(quint32));
        for (int y = y0; y <= y1; ++y, at += stride)
            *reinterpret_cast<quint32*>(at) = Colour;
    };
    // A column's first, lowest, highest and last level come as runs that
    // overlap: each pixel column is written once, as the union of its runs.
    bool pending = false;
    int pendingX = 0, pendingTop = 0, pendingBottom = 0;
    for (const TPixelRun& run : Runs) {
        if (!run.Vertical && run.Length > 1) {
            if (run.Y < top || run.Y > bottom)
                continue;
            const int x0 = std::max(run.X, left), x1 = std::min(run.X + run.Length - 1, right);
            auto* row = reinterpret_cast<quint32*>(bits + (run.Y - top) * stride);
            if (x0 <= x1)
                std::fill(row + (x0 - left), row + (x1 - left) + 1, Colour);
            continue;
        }
        const int y0 = run.Y, y1 = run.Y + (run.Vertical ? run.Length - 1 : 0);
        if (pending && run.X == pendingX && y0 <= pendingBottom + 1 && y1 >= pendingTop - 1) {
            pendingTop = std::min(pendingTop, y0);
            pendingBottom = std::max(pendingBottom, y1);
            continue;
        }
        if (pending)
            column(pendingX, pendingTop, pendingBottom);
        pending = true;
        pendingX = run.X;
        pendingTop = y0;
        pendingBottom = y1;
    }
    if (pending)
        column(pendingX, pendingTop, pendingBottom);
}

} // namespace

TExplorerGraph::TExplorerGraph(QCPAxis* KeyAxis, QCPAxis* ValueAxis)
    : QCPGraph(KeyAxis, ValueAxis) {}

void TExplorerGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    if (FAsPlainGraph || !DrawRuns(painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

double TExplorerGraph::selectTest(const QPointF& pos, bool onlySelectable,
                                  QVariant* details) const {
    // The step line along a left-to-right key axis, where the line's points
    // run left to right; anything else, and the closest point asked for, as
    // QCPGraph does it.
    if (FAsPlainGraph || details || mLineStyle != lsStepLeft || !mScatterStyle.isNone() ||
        mAdaptiveSampling || !mKeyAxis || !mValueAxis ||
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
        nearest = std::min(nearest,
                           QCPVector2D(coordsToPixels(it->key, it->value) - pos).lengthSquared());

    // Then the segments of the step line outwards from Pos, each worked out
    // when it is needed, from the data as QCPGraph's line takes it (the
    // visible steps and one beyond each end): point 2n is step n's start at
    // the level before it, point 2n + 1 the same start at its own level. A
    // segment is no nearer than its horizontal gap to Pos, and the gaps only
    // grow from there on: once one is as far as the nearest found, so is
    // everything beyond it.
    QCPGraphDataContainer::const_iterator stepsBegin, stepsEnd;
    getVisibleDataBounds(stepsBegin, stepsEnd, QCPDataRange(0, dataCount()));
    auto linePoint = [&](qsizetype i) {
        const auto step = stepsBegin + i / 2;
        const auto level = i % 2 == 0 && i > 0 ? step - 1 : step;
        return QPointF(mKeyAxis->coordToPixel(step->key), mValueAxis->coordToPixel(level->value));
    };
    const QCPVector2D at(pos);
    // Measures segment i unless its gap is too wide already; false then.
    auto measure = [&](qsizetype i) {
        const QPointF a = linePoint(i), b = linePoint(i + 1);
        const double lo = std::min(a.x(), b.x()), hi = std::max(a.x(), b.x());
        const double gap = pos.x() < lo ? lo - pos.x() : pos.x() > hi ? pos.x() - hi : 0;
        if (gap * gap >= nearest)
            return false;
        const double d = at.distanceSquaredToLine(a, b);
        if (d < nearest) // a segment without a value measures NaN and counts for nothing
            nearest = d;
        return true;
    };
    const qsizetype segments = 2 * (stepsEnd - stepsBegin) - 1;
    const auto firstRight =
        std::lower_bound(stepsBegin, stepsEnd, pos.x(), [&](const QCPGraphData& d, double x) {
            return mKeyAxis->coordToPixel(d.key) < x;
        });
    const qsizetype middle = std::max<qsizetype>(2 * (firstRight - stepsBegin) - 1, 0);
    for (qsizetype i = middle; i < segments && measure(i); ++i) {
    }
    for (qsizetype i = std::min(middle, segments) - 1; i >= 0 && measure(i); --i) {
    }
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
    TScratch& scratch = Scratch();
    std::vector<TPixelRun>& runs = scratch.Runs;
    runs.clear();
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
                std::vector<QPointF>& points = scratch.Points;
                points.resize(static_cast<size_t>(n));
                for (qsizetype k = 0; k < n; ++k)
                    points[static_cast<size_t>(k)] = toDevice.map(Lines[start + k]);
                pixels.AddPolyline(points.data(), static_cast<int>(n), squareCaps, runs);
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
    for (const TPixelRun& run : runs) {
        minX = std::min(minX, run.X);
        minY = std::min(minY, run.Y);
        maxX = std::max(maxX, run.Vertical ? run.X : run.X + run.Length - 1);
        maxY = std::max(maxY, run.Vertical ? run.Y + run.Length - 1 : run.Y);
    }
    QRect bounds = runs.empty() ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    bounds &= deviceRect;
    if (Painter->hasClipping())
        bounds &= Painter->clipBoundingRect().toAlignedRect();
    ++FRunDraws;
    if (bounds.isEmpty()) {
        Painter->restore();
        return true;
    }

    // The colour the stroker writes: the pen's, premultiplied (opaque here).
    PaintRuns(runs, bounds, qPremultiply(Painter->pen().color().rgba64()).toArgb32(),
              scratch.Image);
    Painter->drawImage(bounds.topLeft(), scratch.Image, QRect(QPoint(0, 0), bounds.size()));
    Painter->restore();
    return true;
}

} // namespace pyralo

#include "ExplorerGraph.h"

#include <QImage>
#include <QPaintEngine>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pyralo {

namespace {

// One scratch image for all series (they are drawn one after another), grown
// to the largest plot drawn so far.
QImage& Scratch() {
    thread_local QImage image;
    return image;
}

// The painter's target is one that Qt's raster engine strokes with the
// cosmetic line pixels, at full opacity and replacing what is below.
bool RasterTarget(const QCPPainter& Painter) {
    const QPaintDevice* device = Painter.device();
    const QPaintEngine* engine = Painter.paintEngine();
    return device && engine && engine->type() == QPaintEngine::Raster &&
           (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap) &&
           !Painter.modes().testFlag(QCPPainter::pmVectorized) && !Painter.modes().testFlag(QCPPainter::pmNoCaching) &&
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
    QRect bounds;
    for (const TPixelRun& run : FRuns)
        bounds |= QRect(run.X, run.Y, run.Vertical ? 1 : run.Length, run.Vertical ? run.Length : 1);
    bounds &= deviceRect;
    if (Painter->hasClipping())
        bounds &= Painter->clipBoundingRect().toAlignedRect();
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

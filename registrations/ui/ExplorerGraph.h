// One series of the explorer's chart: a QCPGraph whose line, where it goes onto
// a raster image with an opaque one-pixel pen and no antialiasing (the chart on
// screen, a saved PNG), is painted as runs of pixels (CosmeticLinePixels.h)
// into a scratch image laid over the plot in one go. At four years every line
// covers its whole daily range in each of some 1,200 pixel columns, and Qt's
// stroker blends each of those pixels on its own, two or three times over.
// Everything else (PDF, antialiasing, see-through or patterned pens, fills,
// scatters) is drawn by QCPGraph itself; the pixels are the same either way.
#pragma once

#include "CosmeticLinePixels.h"

#include <qcustomplot.h>

namespace pyralo {

class TExplorerGraph : public QCPGraph {
public:
    // Registers itself with the plot of KeyAxis, as QCustomPlot::addGraph does.
    TExplorerGraph(QCPAxis* KeyAxis, QCPAxis* ValueAxis);

    // Draws the line through Qt's stroker and measures the distance to the
    // mouse over every segment, as QCPGraph does: for the benchmarks and the
    // tests that compare the two ways.
    void SetAsPlainGraph(bool Value) { FAsPlainGraph = Value; }
    bool AsPlainGraph() const { return FAsPlainGraph; }
    // QCPGraph's distance from Pos to the line, found without measuring every
    // segment: the chart asks it of every series on each wheel step and click.
    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;

    // How often the line was painted as runs (the tests see which way it went).
    int RunDraws() const { return FRunDraws; }

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    // False (nothing drawn) where the runs would not give the stroker's pixels.
    bool DrawRuns(QCPPainter* Painter, const QVector<QPointF>& Lines) const;

    bool FAsPlainGraph = false;
    mutable int FRunDraws = 0;
};

} // namespace pyralo

// The explorer's plot, with a frame in the highlight colour while it has the
// keyboard focus: the keys that zoom and pan it act only then, so the user must
// see when they will.
#pragma once

#include <qcustomplot.h>

namespace pyralo {

class TExplorerChart : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;
    // The frame's width in pixels, drawn inside the widget's edge.
    static constexpr int FocusFrameWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace pyralo

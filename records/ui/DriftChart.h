// The drift of one gain: its offset (upper plot) and span (lower plot) as each
// calibration found them and as it left them, against the calibration's date.
#pragma once

#include "CalibrationDrift.h"

#include <qcustomplot.h>

namespace pyralo {

class TDriftChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TDriftChart(QWidget* parent = nullptr);

    // Shows the points of one gain; nothing when drift is empty.
    void SetDrift(const TGainDrift& drift);
    void Clear();

    // Keys are seconds since 1970 (UTC), values converter counts.
    QCPGraph* OffsetAsFound = nullptr;
    QCPGraph* OffsetAsLeft = nullptr;
    QCPGraph* SpanAsFound = nullptr;
    QCPGraph* SpanAsLeft = nullptr;

private:
    QCPAxisRect* FSpanRect = nullptr;
};

} // namespace pyralo

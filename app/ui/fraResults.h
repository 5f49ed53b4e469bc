// One results grid of the calibration: the gains down, reference, instrument and
// error across. Four of them make the results pane.
#pragma once

#include "CalibrationFactors.h"

#include <QFrame>

class QTableWidget;

namespace pyralo {

class TResultsFrame : public QFrame {
    Q_OBJECT
public:
    explicit TResultsFrame(QWidget* parent = nullptr);

    // Headings written, rows 1..7 of columns 1..4 emptied.
    void ClearGrid();
    // The row of gain: the recorded point; the percentage only on full-scale grids.
    void ShowPoint(TPGA gain, const TCalibrationPoint& point, bool fullScale);
    QString Cell(int row, int column) const;

    QTableWidget* sgResults;
};

} // namespace pyralo

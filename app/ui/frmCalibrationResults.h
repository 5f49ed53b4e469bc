// "Calibration results": the points of a calibration as they are taken, as
// received and after adjustment, offset and full scale. A pane of the CALIBRATION
// page, beside the readings: it never covers the step or the readings, and goes
// with the page. A new calibration clears it.
#pragma once

#include "CalibrationFactors.h"
#include "CalibrationState.h"

#include <optional>

#include <QWidget>

class QGridLayout;

namespace pyralo {

class TResultsFrame;

class TCalibrationResultsForm : public QWidget {
    Q_OBJECT
public:
    explicit TCalibrationResultsForm(QWidget* parent = nullptr);

    void ClearGrids();
    // Writes one recorded point into the grid of its cycle and kind.
    void ShowPoint(TCalibrationCycle cycle, bool fullScale, TPGA gain,
                   const TCalibrationPoint& point);

    TResultsFrame* frZeroBefore;
    TResultsFrame* frFullScaleBefore;
    TResultsFrame* frZeroAfter;
    TResultsFrame* frFullScaleAfter;

    TResultsFrame* Frame(TCalibrationCycle cycle, bool fullScale) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Offset beside full scale when the pane is wide enough, else one below the other.
    void Arrange(bool sideBySide);
    QGridLayout* FGrid = nullptr;
    QWidget* FOffsetHeadings[2] = {};
    QWidget* FFullScaleHeadings[2] = {};
    QWidget* FTitles[2] = {};
    QWidget* FBevel = nullptr;
    std::optional<bool> FSideBySide;
};

} // namespace pyralo

// "Calibration results": the points of a calibration as they are taken, as
// received and after adjustment, offset and full scale. Lives as long as the
// main window; a new calibration clears it and shows it beside the page.
#pragma once

#include "CalibrationFactors.h"
#include "CalibrationState.h"

#include <QDialog>

namespace pyralo {

class TGlobalData;
class TResultsFrame;

class TCalibrationResultsForm : public QDialog {
    Q_OBJECT
public:
    // Position and size are recalled from the settings now and saved when the
    // window goes (section "CalibrationResultsForm").
    TCalibrationResultsForm(const TGlobalData& settings, QWidget* parent = nullptr);
    ~TCalibrationResultsForm() override;

    void ClearGrids();
    // Writes one recorded point into the grid of its cycle and kind.
    void ShowPoint(TCalibrationCycle cycle, bool fullScale, TPGA gain,
                   const TCalibrationPoint& point);

    TResultsFrame* frZeroBefore;
    TResultsFrame* frFullScaleBefore;
    TResultsFrame* frZeroAfter;
    TResultsFrame* frFullScaleAfter;

    TResultsFrame* Frame(TCalibrationCycle cycle, bool fullScale) const;

private:
    const TGlobalData& FSettings;
};

inline constexpr char CalibrationResultsSection[] = "CalibrationResultsForm";

} // namespace pyralo

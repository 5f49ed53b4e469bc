// The calibration's own controls on the CALIBRATION page: the instrument's live
// readings with their stability bar and chart, the multimeter's stability, the
// step and what it waits for, the adjustment-factor grid with its three
// buttons, and the operator's controls (name, printer, "New from factory",
// "&New Calibration", "&Abort"). Widgets only: TCalibrationWindowFlow fills
// them from the run and handles the buttons.
#pragma once

#include "CalibrationReadings.h"
#include "StabilityWait.h"
#include "QvTypes.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace pyralo {

class TCalibrationResultsForm;

class TCalibrationPagePanels : public QWidget {
    Q_OBJECT
public:
    explicit TCalibrationPagePanels(QWidget* parent = nullptr);
    // The page's scroll area would otherwise size it for its word-wrapped labels'
    // preferred height and scroll where its minimum fits.
    bool hasHeightForWidth() const override { return false; }

    // Readings of one instrument sample: labels (green when stable), bar, chart.
    void ShowSample(const PyraloSampleView& view, bool valuesStable, bool countsStable,
                    bool changeStable);
    // The reference's side of the wait: its bar and its spread against its limit.
    void ShowMeterStability(const StabilitySide& meter);
    // Time at the current point and, after a while, which limit holds it.
    void ShowPointWait(const QString& elapsed, const QString& unmet);
    void ClearChart();
    // After a run: no reading left looking live (texts, colours, bars, chart).
    void ClearReadings();
    // Both read-out labels at once ("...", "Disconnected").
    void SetReadoutTexts(const QString& text);

    // Factor grid: fixed texts with "- " for the factors, or the factors.
    void ClearCalFactorsGrid();
    void MakeCalFactorsGrid(const TAnalogInputCorrections& factors);
    QString FactorCell(int row, int column) const;

    // The results' tab in front, or the readings'.
    void ShowResults(bool results);

    bool OperatorNamed() const;
    bool PrinterSelected() const;
    void SetPrinters(const QStringList& printers);

    // The stations' panels (meter, generator) go here, above the readings.
    QVBoxLayout* StationLayout = nullptr;
    // The factory-settings editor of the main window goes here, below.
    QVBoxLayout* LowerLayout = nullptr;

    // Readings.
    QLabel* lblPyraloCalibrateduV;
    QLabel* lblPyraloRawCounts;
    QLabel* lblChange;
    QLabel* lblMeterStability;
    QProgressBar* ProgressBar;
    QProgressBar* MeterProgressBar;
    QCustomPlot* Chart;
    // Factors.
    QTableWidget* sgAdjustmentFactors;
    QPushButton* Button1; // "load corrections"
    QPushButton* Button3; // "default corrections"
    QPushButton* Button2; // "store corrections"
    // Sequence.
    QComboBox* cmbPrinters;
    QLineEdit* leOperatorName;
    QCheckBox* NewFromFactoryCheckBox;
    QPushButton* btnNewCalibration;
    QPushButton* btnAbortCalibration;
    QLabel* stCalibrationStatus;
    QLabel* lblWaitingFor;
    QLabel* lblPointTime;
    QLabel* lblUnmetLimits;
    // The readings' tab and the results' tab below the step.
    QTabWidget* ReadingsTabs;
    TCalibrationResultsForm* Results;
    // Certificate: what was made, or why not, and a way to try again.
    QLabel* lblCertificate;
    QPushButton* btnRetryCertificate;

private:
    QGroupBox* BuildReadings();
    QGroupBox* BuildFactors();
    QGroupBox* BuildSequence();
    void AddChartPoint(const PyraloSampleView& view);
    // A hidden chart is drawn when it is shown again, not at every point.
    void Replot();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool FReplotPending = false;
};

// Label texts use "\n" where the readings' texts separate lines with "\r".
QString LabelText(const std::string& text);

} // namespace pyralo

// The instruments whose calibration runs out within a number of days chosen
// here: the rule of `pyralo2-cli due`, over the same records.
#pragma once

#include "CalibrationDue.h"
#include "RecordsSettings.h"

#include <QDate>
#include <QWidget>

#include <vector>

class QLabel;
class QSpinBox;
class QTableWidget;

namespace pyralo {

class TDuePage : public QWidget {
    Q_OBJECT
public:
    explicit TDuePage(QWidget* parent = nullptr);

    void SetInstruments(std::vector<TInstrumentCalibration> instruments, int intervalMonths,
                        const QDate& today);

    QSpinBox* seWithinDays = nullptr;
    QTableWidget* twDue = nullptr;
    QLabel* lblInterval = nullptr;

signals:
    // A double-click on an instrument: its history is wanted.
    void instrumentChosen(const QString& serial);

private:
    void Fill();

    std::vector<TInstrumentCalibration> FInstruments;
    int FIntervalMonths = DefaultCalibrationIntervalMonths;
    QDate FToday;
};

} // namespace pyralo

// The CALIBRATION page's station panels: the reference multimeter (selector,
// connect/disconnect, state and reading) and the voltage generator (attached or
// not). Thin: the meter's thread and the generator module do the work; the main
// window owns them and these panels.
#pragma once

#include "AgilentHandler.h"
#include "AgilentMeters.h"

#include <QGroupBox>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace pyralo {

class IUserDialogs;
class TVGData;

// "AgilentPanel".
class TMeterPanel : public QGroupBox {
    Q_OBJECT
public:
    TMeterPanel(TAgilentHandler& handler, const TAgilentList& meters, IUserDialogs& dialogs,
                std::function<void()> setAllowances, QWidget* parent = nullptr);

    // The calibration takes each reading here (millivolts). An exception it
    // throws is shown to the operator, not lost.
    std::function<void(const TAgilentRealtime& reading)> OnReading;

    void btnConnectAgilentClick();
    void btnDisconnectAgilentClick();
    // Selects the listed meter with this serial number (the one used last);
    // an unknown one leaves the selection as it is.
    void SelectMeter(const QString& serialNumber);
    // Called with the meter the operator connects, to remember it.
    std::function<void(const TAgilent& meter)> OnMeterChosen;
    // Connected, connecting or about to connect again.
    bool MeterInUse() const;

    QLabel* AgilentLabel;
    QLabel* MeasuredValueLabel;
    QLabel* lblAgilentProblem;
    QComboBox* cbAgilentSelector;
    QPushButton* btnConnectAgilent;
    QPushButton* btnDisconnectAgilent;

private:
    void NewAgilentConnectionState(agilent::TConnectionState state);
    void NewAgilentStatus(TAgilentStatus status);
    void NewAgilentData(const TAgilentRealtime& reading);

    TAgilentHandler& FHandler;
    QList<TAgilent> FMeters;
    QString FListProblem;
    IUserDialogs& FDialogs;
    std::function<void()> FSetAllowances;
    bool FShowingError = false;
};

// The reading's caption: microvolts with one decimal and " µV".
QString MeasuredValueText(double millivolts);
// The generator's output line: "Output on, set-point 1200 mV", "Output off".
QString GeneratorOutputText(std::optional<float> setPointVolts, bool outputOn);

// "VGPanel".
class TGeneratorPanel : public QGroupBox {
    Q_OBJECT
public:
    TGeneratorPanel(TVGData& vg, IUserDialogs& dialogs, std::function<void()> setAllowances,
                    QWidget* parent = nullptr);

    QLabel* VGConnectedLabel;
    // Its set-point and output as last set ("" while detached).
    QLabel* lblVGOutput;
    QCheckBox* cbVGOnOff;

private:
    void VGAttached();
    void VGDetached();
    void ShowOutput();

    TVGData& FVG;
    IUserDialogs& FDialogs;
    std::function<void()> FSetAllowances;
};

} // namespace pyralo

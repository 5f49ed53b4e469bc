// The CALIBRATION page as the main window's part (ICalibrationStationPage):
// the reference multimeter's thread and module, the meter and generator
// panels, the calibration's own panels with the factory-settings editor below
// them, and the calibration flow with its certificate maker. Made when the page
// is first shown.
#pragma once

#include "WindowParts.h"

class QLineEdit;

namespace pyralo {

class TAgilentData;
class TCalibrationPagePanels;

class TCalibrationStationPage : public ICalibrationStationPage {
public:
    explicit TCalibrationStationPage(TStationContext context);
    ~TCalibrationStationPage() override;

    QWidget* Page() override { return FPage; }
    void SetReadoutTexts(const QString& text) override;
    void NewPyraloData(const TAnalogInputSample& sample) override;
    void LinkStateChanged(bool connected) override;
    bool WindowClosing() override;
    bool Running() const override;
    void AddConditions(TAllowanceConditions& conditions) const override;
    void ShowFactorySettings(const TFactorySettingsTexts& texts) override;
    TFactorySettingsTexts FactorySettings() const override;
    void EndCalibration() override;

    TCalibrationWindowFlow& Flow() override { return *FFlow; }
    TAgilentHandler& Meter() override { return *FHandler; }
    TMeterPanel& MeterPanel() override { return *FMeterPanel; }
    TGeneratorPanel& GeneratorPanel() override { return *FGeneratorPanel; }

private:
    void BuildPage();
    void CreateStation();

    TStationContext FContext;
    std::unique_ptr<TAgilentHandler> FHandler;
    std::unique_ptr<TAgilentData> FAgilentData;
    QWidget* FPage = nullptr;
    TCalibrationPagePanels* FPanels = nullptr;
    TMeterPanel* FMeterPanel = nullptr;
    TGeneratorPanel* FGeneratorPanel = nullptr;
    QLineEdit* edPyraloSerialNumberEdit = nullptr;
    QLineEdit* edPyraloDeviceNameEdit = nullptr;
    QLineEdit* edPyraloHWVersionEdit = nullptr;
    std::unique_ptr<TCalibrationWindowFlow> FFlow;
    std::shared_ptr<ICalibrationCertificate> FCertificate;
};

} // namespace pyralo

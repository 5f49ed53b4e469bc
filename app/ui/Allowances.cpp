#include "Allowances.h"

namespace pyralo {

namespace {

bool Always(const TAllowanceConditions&) { return true; }
bool ConnectedIdle(const TAllowanceConditions& c) { return c.Connected && !c.Busy; }
bool CalibrationLevel(const TAllowanceConditions& c) { return c.Service == slCalibration || c.Service == slFactory; }

} // namespace

const std::vector<TAllowanceRule>& AllowanceRules() {
    static const std::vector<TAllowanceRule> rules = {
        {"btnConnect", [](const auto& c) { return !c.Connected && c.CompatiblePortFound; }, Always},
        {"btnDisconnect", ConnectedIdle, Always},
        {"btnDownload", ConnectedIdle, Always},
        {"btnComparison", ConnectedIdle, Always},
        {"btnConfigure", ConnectedIdle, CalibrationLevel},
        {"btnFirmwareUpdate", ConnectedIdle, Always},
        {CalibrationTabName, {}, CalibrationLevel},
        {"btnStoreFactorySettings", {}, [](const auto& c) { return c.Service == slFactory; }},
        {PageControlName, {}, [](const auto& c) { return c.Connected; }},
        {"btnSyncDateTime", ConnectedIdle, {}},
        {"btnNewCalibration",
         [](const auto& c) { return c.Connected && c.MultimeterOnline && c.OperatorNamed && c.PrinterSelected; },
         {}},
        {"btnSensors", [](const auto& c) { return c.Connected; }, Always},
        {"btnLoadAnalogSensorDefinitionsFromPyralo", ConnectedIdle, {}},
        {"btnSaveAnalogSensorDefinitionsToPyralo", [](const auto& c) { return c.Connected && c.SensorTableHasRows && !c.Busy; }, {}},
        {"btnLoadAnalogSensorDefinitionsFromFile", Always, {}},
        {"btnSaveAnalogSensorDefinitionsToFile", [](const auto& c) { return c.SensorTableHasRows; }, {}},
    };
    return rules;
}

std::vector<TAllowance> ComputeAllowances(const TAllowanceConditions& c) {
    std::vector<TAllowance> result;
    for (const TAllowanceRule& rule : AllowanceRules()) {
        TAllowance a{rule.Control, std::nullopt, std::nullopt};
        if (rule.Enabled)
            a.Enabled = rule.Enabled(c);
        if (rule.Visible)
            a.Visible = rule.Visible(c);
        result.push_back(a);
    }
    return result;
}

} // namespace pyralo

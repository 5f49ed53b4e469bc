/*
 * Turns one snapshot of the window's conditions into a list of answers, one per control. A fixed
 * table pairs each control name with up to two predicates, and ComputeAllowances runs the rows in
 * table order against that same snapshot. A predicate left empty in the table comes out as an
 * empty optional, not as false, so the caller can tell "disable this" from "leave this alone".
 */
#include "Allowances.h"

#include "ServiceActions.h"

namespace pyralo {

namespace {

bool Always(const TAllowanceConditions&) { return true; }
bool ConnectedIdle(const TAllowanceConditions& c) { return c.Connected && !c.Busy; }
bool CorrectionsAllowed(const TAllowanceConditions& c) { return c.Connected && !c.Busy && !c.CalibrationRunning; }
bool NotCalibrating(const TAllowanceConditions& c) { return !c.CalibrationRunning; }
// The same table as the command-line client's.
bool CalibrationLevel(const TAllowanceConditions& c) {
    return ServiceLevelAllows(c.Service, TServiceAction::Calibration);
}
bool FactoryLevel(const TAllowanceConditions& c) {
    return ServiceLevelAllows(c.Service, TServiceAction::FactorySettings);
}

} // namespace

const std::vector<TAllowanceRule>& AllowanceRules() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // while the program runs. In a row the first predicate is for Enabled and the second for
    // Visible; {} means no rule.
    static const std::vector<TAllowanceRule> rules = {
        {"btnConnect", [](const auto& c) { return !c.Connected && c.CompatiblePortFound; }, Always},
        {"btnDisconnect", ConnectedIdle, Always},
        {"btnDownload", ConnectedIdle, Always},
        {"btnComparison", ConnectedIdle, Always},
        {"btnConfigure", ConnectedIdle, CalibrationLevel},
        {"btnFirmwareUpdate", ConnectedIdle, Always},
        {CalibrationTabName, {}, CalibrationLevel},
        {"btnStoreFactorySettings", {}, FactoryLevel},
        {PageControlName, {}, [](const auto& c) { return c.Connected; }},
        {"btnSyncDateTime", ConnectedIdle, {}},
        // A second start would throw away the points of the running calibration.
        {"btnNewCalibration",
         [](const auto& c) {
             // MultimeterOnline is asked for rather than MultimeterConnected, which is also true
             // while the meter is still connecting.
             return c.Connected && c.MultimeterOnline && c.OperatorNamed && c.PrinterSelected && !c.CalibrationRunning;
         },
         {}},
        {"btnAbortCalibration", [](const auto& c) { return c.CalibrationRunning; }, {}},
        // One meter at a time: another is chosen after a disconnect.
        {"btnConnectAgilent", [](const auto& c) { return !c.MultimeterConnected; }, {}},
        {"cbAgilentSelector", [](const auto& c) { return !c.MultimeterConnected; }, {}},
        {"btnDisconnectAgilent", [](const auto& c) { return c.MultimeterConnected; }, {}},
        // The correction buttons talk to the instrument, and must not change the
        // factors under a running calibration.
        {"Button1", CorrectionsAllowed, {}},
        {"Button3", CorrectionsAllowed, {}},
        {"Button2", CorrectionsAllowed, {}},
        // What goes on the certificate is fixed when the calibration starts.
        {"leOperatorName", NotCalibrating, {}},
        {"cmbPrinters", NotCalibrating, {}},
        {"NewFromFactoryCheckBox", NotCalibrating, {}},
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
        // An empty std::function tests false, and calling one would throw, so both rules are
        // checked first. With Connected and Busy both true, btnDisconnect gives Enabled false and
        // Visible true, while btnSyncDateTime gives Enabled false and no Visible value.
        if (rule.Enabled)
            a.Enabled = rule.Enabled(c);
        if (rule.Visible)
            a.Visible = rule.Visible(c);
        result.push_back(a);
    }
    return result;
}

} // namespace pyralo

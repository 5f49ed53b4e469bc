// Which instrument controls of the main window are enabled and visible, as a table
// of rules over the current conditions. Keeps no state: the window asks again after
// every change of a condition.
#pragma once

#include "ServiceLevel.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pyralo {

struct TAllowanceConditions {
    bool Connected = false;
    bool Busy = false;
    bool CompatiblePortFound = false;
    TServicelevel Service = slUser;
    // Conditions of the calibration and sensor pages.
    bool MultimeterOnline = false;
    // Connected, connecting or about to connect again: the operator has a meter.
    bool MultimeterConnected = false;
    bool OperatorNamed = false;
    bool PrinterSelected = false;
    bool SensorTableHasRows = false;
    bool CalibrationRunning = false;
};

using TAllowanceCondition = std::function<bool(const TAllowanceConditions&)>;

// One row: the control's object name and its rules; an empty rule leaves that
// property as it is.
struct TAllowanceRule {
    QString Control;
    TAllowanceCondition Enabled;
    TAllowanceCondition Visible;
};

// The rows, in the order they are applied.
const std::vector<TAllowanceRule>& AllowanceRules();

struct TAllowance {
    QString Control;
    std::optional<bool> Enabled;
    std::optional<bool> Visible;
};

std::vector<TAllowance> ComputeAllowances(const TAllowanceConditions& c);

// Object names of the rows that are not plain widgets.
inline constexpr char PageControlName[] = "PageControl";
inline constexpr char CalibrationTabName[] = "tsCalibratePyralo";

} // namespace pyralo

// Which service level each guarded action needs: one table for the main window
// and the command-line client, so the two never grant different rights.
#pragma once

#include "ServiceLevel.h"

#include <QString>

namespace pyralo {

enum class TServiceAction {
    // The calibration functions: a calibration run and storing or resetting the
    // correction factors (the CALIBRATE button and the CALIBRATION page).
    Calibration,
    // Writing the instrument's factory settings.
    FactorySettings,
};

TServicelevel RequiredServiceLevel(TServiceAction action);
bool ServiceLevelAllows(TServicelevel level, TServiceAction action);

// "user", "calibration", "factory".
QString ServiceLevelName(TServicelevel level);

} // namespace pyralo

/*
 * Decides whether a service level may perform a guarded action: RequiredServiceLevel looks the
 * action up in a table, and ServiceLevelAllows compares the result with the level the caller
 * holds.
 */
#include "ServiceActions.h"

#include <array>
#include <utility>

namespace pyralo {

namespace {

constexpr std::array<std::pair<TServiceAction, TServicelevel>, 2> RequiredLevels{{
    {TServiceAction::Calibration, slCalibration},
    {TServiceAction::FactorySettings, slFactory},
}};

} // namespace

TServicelevel RequiredServiceLevel(TServiceAction action) {
    for (const auto& [a, level] : RequiredLevels)
        if (a == action)
            return level;
    // An action missing from the table is allowed to nobody below the top level.
    return slFactory;
}

// Relies on the enumerators rising with the rights: slFactory (2) passes for Calibration, which
// needs 1, while slUser (0) does not.
bool ServiceLevelAllows(TServicelevel level, TServiceAction action) {
    return level >= RequiredServiceLevel(action);
}

QString ServiceLevelName(TServicelevel level) {
    switch (level) {
    case slCalibration:
        return QStringLiteral("calibration");
    case slFactory:
        return QStringLiteral("factory");
    case slUser:
        break;
    }
    // A number outside the enumeration ends here too.
    return QStringLiteral("user");
}

} // namespace pyralo

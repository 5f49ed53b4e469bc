// The service level a command of pyralo2-cli needs, from the same table as the
// main window's controls, and the refusal when the level does not grant it.
#pragma once

#include "CliOptions.h"
#include "ServiceActions.h"

#include <optional>

namespace pyralo {
class TGlobalData;
}

namespace pyralo::cli {

// The guarded action of a command line; nullopt when it needs no level.
std::optional<TServiceAction> GuardedAction(const TCliOptions& options);

// Empty when the administrator's level allows the command; else the message:
// the level needed, the level granted, and where an administrator sets it.
QString ServiceLevelRefusal(const TCliOptions& options, const TGlobalData& service);

} // namespace pyralo::cli

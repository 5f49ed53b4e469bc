// Opens the instrument's link for a command of pyralo2-cli: the guard values
// from the administrator's file, then the port named with --port, else the
// instrument's cable found by itself.
#pragma once

#include "CliOptions.h"

namespace pyralo {
class TCommsData;
}

namespace pyralo::cli {

// Throws EConnectionException when no cable is found or the port does not open.
void OpenLink(TCommsData& link, const TCliOptions& options);

} // namespace pyralo::cli

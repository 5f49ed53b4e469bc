// Cables named in PYRALO_EXTRA_CABLES (device paths separated by ':') count as the
// instrument's cable besides those the system reports: a simulator's
// pseudo-terminal, or an adapter whose USB identity was reprogrammed.
#pragma once

#include "SerialDeviceEnumerator.h"

#include <memory>

namespace pyralo::cli {

std::unique_ptr<ISerialDeviceEnumerator> SystemWithExtraCables(const QString& extraCables);

} // namespace pyralo::cli

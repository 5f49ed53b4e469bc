// FTDI adapters hold back short replies for their latency timer (16 ms by
// default), which would dominate every request/reply. Lower it when opening the
// instrument's port; best effort, since pseudo-terminals and other drivers refuse.
#pragma once

#include <QString>

namespace pyralo {

// Returns true when the low-latency setting took effect by either route.
bool RequestLowLatency(int fd, const QString& devicePath);

} // namespace pyralo

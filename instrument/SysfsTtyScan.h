// The serial port devices of /sys/class/tty, read straight from sysfs: one link read
// for each tty, and a short walk up the device tree only for the ones on USB. Asking
// libudev instead costs some forty system calls for every tty the kernel has (virtual
// consoles and pseudo-terminals included), several hundred of them at each start.
#pragma once

#include "SerialDeviceEnumerator.h"

namespace pyralo {

// The hardware-backed ttys below SysRoot ("/sys"; a test names a tree of its own),
// as DevRoot/NAME, ordered by device number so that ttyUSB2 comes before ttyUSB10.
// Virtual ttys (consoles, pseudo-terminals) are left out. nullopt when SysRoot has
// no class/tty folder to read.
std::optional<QList<TSerialDeviceInfo>>
ScanTtyClass(const QByteArray& SysRoot = "/sys", const QString& DevRoot = QStringLiteral("/dev"));

} // namespace pyralo

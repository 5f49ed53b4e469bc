// The serial ports for the port selection dialog, and a plain-words hint when a
// port exists but the user may not open it.
#pragma once

#include <QString>
#include <QStringList>

namespace pyralo {

// Device paths of the serial ports present ("/dev/ttyUSB0", ...), in natural order
// (ttyUSB2 before ttyUSB10).
QStringList AvailableSerialPorts();

// Empty when the device is missing or readable and writable by this process;
// otherwise what the user can do about it, e.g. for a port of group dialout:
// "Add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again."
QString PortPermissionHint(const QString& devicePath);

} // namespace pyralo

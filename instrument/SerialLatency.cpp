/*
 * Passes a Qt device path on as file-name bytes.
 */
#include "SerialLatency.h"

#include "PosixSerialPort.h"

#include <QFile>

namespace pyralo {

bool RequestLowLatency(int fd, const QString& devicePath) {
    // The std::string selects the other overload, so this never recurses.
    return RequestLowLatency(fd, QFile::encodeName(devicePath).toStdString());
}

} // namespace pyralo

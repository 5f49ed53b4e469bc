#include "SerialLatency.h"

#include <QFile>
#include <QFileInfo>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace pyralo {

bool RequestLowLatency(int fd, const QString& devicePath) {
    bool done = false;
    if (fd >= 0) {
        serial_struct ss{};
        if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
            ss.flags |= ASYNC_LOW_LATENCY;
            done = ioctl(fd, TIOCSSERIAL, &ss) == 0;
        }
    }
    // The ftdi_sio driver also exposes the timer itself; writing needs root or a
    // udev rule, so failure here is expected and silent.
    const QString name = QFileInfo(QFileInfo(devicePath).canonicalFilePath()).fileName();
    if (!name.isEmpty()) {
        QFile timer(QStringLiteral("/sys/bus/usb-serial/devices/%1/latency_timer").arg(name));
        if (timer.exists() && timer.open(QIODevice::WriteOnly))
            done = timer.write("1") == 1 || done;
    }
    return done;
}

} // namespace pyralo

/*
 * Cuts the bytes read from a descriptor into lines and applies each to the simulated instrument.
 * The notifier calls the reader when input is there, the reader hands complete lines to the
 * parsing function, and the outcome leaves as signals: an error text, a new device path or a
 * report. The parsing function needs no channel and can be called on its own.
 */
#include "ControlChannel.h"

#include "SimulatedInstrument.h"

#include <cerrno>
#include <unistd.h>

namespace pyralo {

QString applyControlLine(TSimulatedInstrument& instrument, const QString& line,
                         QString& newDevicePath, QString* report) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // A "set" with an unknown name leaves this branch without returning and ends at the message
    // for unknown lines.
    if (words.size() == 3 && words[0] == QLatin1String("set")) {
        bool ok = false;
        if (words[1] == QLatin1String("input-volts")) {
            const double v = words[2].toDouble(&ok);
            if (!ok)
                return QStringLiteral("input-volts needs a number");
            instrument.setInputVolts(v);
            return {};
        }
        if (words[1] == QLatin1String("registering")) {
            const int v = words[2].toInt(&ok);
            if (!ok || (v != 0 && v != 1))
                return QStringLiteral("registering needs 0 or 1");
            instrument.setRegistering(v == 1);
            return {};
        }
    } else if (words.size() == 1 && words[0] == QLatin1String("unplug")) {
        instrument.stop();
        return {};
    } else if (words.size() == 1 && words[0] == QLatin1String("state")) {
        if (report)
            *report = instrument.calibrationModeOn() ? QStringLiteral("calibration-mode on")
                                                     : QStringLiteral("calibration-mode off");
        return {};
    } else if (words.size() == 1 && words[0] == QLatin1String("replug")) {
        // A replug while the device is still open does nothing and leaves the path empty, so no
        // signal is sent for it.
        if (!instrument.isRunning())
            newDevicePath = instrument.replug();
        return {};
    }
    return QStringLiteral("unknown control line \"%1\"").arg(line.trimmed());
}

TControlChannel::TControlChannel(TSimulatedInstrument& instrument, int fd, QObject* parent)
    : QObject(parent), FInstrument(instrument), FFd(fd) {
    FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TControlChannel::onReadable);
}

void TControlChannel::onReadable() {
    char buffer[1024];
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    // Nothing to read yet or an interrupted call is not the end of the input; the notifier will
    // fire again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // A descriptor at its end stays readable, so the notifier would fire without pause if it
        // were left on.
        FNotifier->setEnabled(false);
        emit closed();
        return;
    }
    // A read can end in the middle of a line: after "unplug\nrep" the first line is applied and
    // "rep" waits here for the rest.
    FPending.append(buffer, static_cast<qsizetype>(n));
    qsizetype eol;
    while ((eol = FPending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FPending.left(eol));
        // Taken out before the line is applied, so a line that fails is not tried again.
        FPending.remove(0, eol + 1);
        QString newPath;
        QString report;
        // Caught for each line, since an exception must not escape into Qt's event loop; the lines
        // after a failed one are still applied.
        try {
            const QString problem = applyControlLine(FInstrument, line, newPath, &report);
            if (!problem.isEmpty())
                emit error(problem);
        } catch (const std::exception& e) {
            emit error(QString::fromLocal8Bit(e.what()));
        }
        if (!newPath.isEmpty())
            emit replugged(newPath);
        if (!report.isEmpty())
            emit reported(report);
    }
}

} // namespace pyralo

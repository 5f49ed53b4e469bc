// pyralo-vg-sim: a simulated voltage generator (USB-to-SPI bridge and converter)
// on a SOCK_SEQPACKET Unix socket. The first line of standard output is the
// transport to give PYRALO_GENERATOR ("unix:PATH"). Lines on standard input:
//   busy N|forever    answer the next N (or every) transfer reports with "busy"
//   fail CMD STATUS   answer command CMD (hex) with status STATUS (hex); STATUS 0 clears
//   silent on|off     answer nothing
//   echo on|off       answer with a wrong command code
//   short on|off      answer with reports cut short
//   drop on|off       close the connection instead of answering
//   vanish on|off     at the next request remove the socket, as pulling the plug does
//   only CMD          silent, echo, short and drop for command CMD (hex) only; 0: all
//   after-on on|off   the faults wait until the output has been switched on
//   unplug | replug   remove the socket / serve again
//   state             print the converter's state
#include "SimulatedGenerator.h"
#include "StdinLines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace pyralo;

namespace {

int SignalPipe[2] = {-1, -1};
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

void printLine(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

QString applyControl(TSimulatedGenerator& vg, TGeneratorFaults& faults, const QString& line) {
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok1 = false, ok2 = false;
    const auto onOff = [&](bool& flag) {
        flag = w[1] == QLatin1String("on");
        return flag || w[1] == QLatin1String("off");
    };
    if (w.size() == 2 && w[0] == QLatin1String("busy")) {
        faults.BusyTransfers = w[1] == QLatin1String("forever") ? -1 : w[1].toInt(&ok1);
        if (!ok1 && faults.BusyTransfers != -1)
            return QStringLiteral("busy takes a count or \"forever\"");
    } else if (w.size() == 2 && w[0] == QLatin1String("echo")) {
        if (!onOff(faults.WrongEcho))
            return QStringLiteral("echo takes on or off");
    } else if (w.size() == 2 && w[0] == QLatin1String("short")) {
        if (!onOff(faults.ShortReports))
            return QStringLiteral("short takes on or off");
    } else if (w.size() == 2 && w[0] == QLatin1String("drop")) {
        if (!onOff(faults.DropConnection))
            return QStringLiteral("drop takes on or off");
    } else if (w.size() == 2 && w[0] == QLatin1String("vanish")) {
        if (!onOff(faults.Unplug))
            return QStringLiteral("vanish takes on or off");
    } else if (w.size() == 2 && w[0] == QLatin1String("after-on")) {
        if (!onOff(faults.AfterOutputOn))
            return QStringLiteral("after-on takes on or off");
    } else if (w.size() == 2 && w[0] == QLatin1String("only")) {
        faults.OnlyCommand = static_cast<uint8_t>(w[1].toUInt(&ok1, 16));
        if (!ok1)
            return QStringLiteral("only takes a hex command code");
    } else if (w.size() == 3 && w[0] == QLatin1String("fail")) {
        const uint command = w[1].toUInt(&ok1, 16);
        const uint status = w[2].toUInt(&ok2, 16);
        if (!ok1 || !ok2)
            return QStringLiteral("fail takes two hex numbers");
        if (status == 0)
            faults.FailCommand.erase(static_cast<uint8_t>(command));
        else
            faults.FailCommand[static_cast<uint8_t>(command)] = static_cast<uint8_t>(status);
    } else if (w.size() == 2 && w[0] == QLatin1String("silent")) {
        faults.Silent = w[1] == QLatin1String("on");
    } else if (w.size() == 1 && w[0] == QLatin1String("unplug")) {
        vg.Stop();
        return QString();
    } else if (w.size() == 1 && w[0] == QLatin1String("replug")) {
        const QString path = vg.Path();
        faults.Unplug = false;
        vg.SetFaults(faults);
        vg.Start(path);
        return QString();
    } else if (w.size() == 1 && w[0] == QLatin1String("state")) {
        const TConverterState c = vg.Converter();
        printLine(QStringLiteral("mode %1 code %2 output %3 volts %4")
                      .arg(int(c.Mode))
                      .arg(c.Code)
                      .arg(c.OutputOn ? "on" : "off")
                      .arg(c.OutputVolts, 0, 'g', 10));
        return QString();
    } else {
        return QStringLiteral("unknown control line: ") + line;
    }
    vg.SetFaults(faults);
    return QString();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated voltage generator on a unix: HID report socket."));
    parser.addHelpOption();
    const QCommandLineOption socket(QStringLiteral("socket"),
                                    QStringLiteral("Socket path (default: a new temporary one)."),
                                    QStringLiteral("path"));
    const QCommandLineOption bench(
        QStringLiteral("bench-file"),
        QStringLiteral("Write the output voltage to this file for the other simulators."),
        QStringLiteral("file"));
    const QCommandLineOption busy(QStringLiteral("busy"),
                                  QStringLiteral("Answer the first N transfers with busy."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({socket, bench, busy});
    parser.process(app);

    QTemporaryDir folder;
    const QString path = parser.isSet(socket) ? parser.value(socket)
                                              : QDir(folder.path()).filePath(QStringLiteral("vg"));
    TSimulatedGenerator vg(std::make_shared<TBenchVoltage>(parser.value(bench)));
    TGeneratorFaults faults;
    faults.BusyTransfers = parser.value(busy).toInt();
    vg.SetFaults(faults);
    try {
        vg.Start(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pyralo-vg-sim: %s\n", e.what());
        return 1;
    }
    if (::pipe(SignalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    printLine(QStringLiteral("unix:") + path);

    ListenToStdinLines(&app, [&](const QString& line) {
        try {
            const QString problem = applyControl(vg, faults, line);
            if (!problem.isEmpty())
                std::fprintf(stderr, "pyralo-vg-sim: %s\n", problem.toLocal8Bit().constData());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pyralo-vg-sim: %s\n", e.what());
        }
    });
    const int rc = app.exec();
    vg.Stop();
    return rc;
}

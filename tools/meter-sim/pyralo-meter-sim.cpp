// pyralo-meter-sim: a simulated reference multimeter on a loopback TCP port.
// The first line of standard output is the port; then "display: TEXT" each time
// the display line changes. Lines on standard input change it while it runs:
//   volts V | noise V | silent|garbage|comma|overload on|off | delay MS | drop-at N
#include "SimulatedMeter.h"
#include "StdinLines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace pyralo;

namespace {

// The flush matters when standard output is a pipe: the C library then buffers by block, and a
// reader waiting for the port or a display line would see nothing until the buffer filled.
void printLine(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Applies one control line; an error text, empty when understood.
QString applyControl(TSimulatedMeter& meter, const QString& line) {
    // simplified() turns tabs and runs of blanks into single blanks, so "  volts   1.5 " gives the
    // two words "volts" and "1.5". A blank line has no words and gets the same error text as a
    // line with too many.
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.size() != 2)
        return QStringLiteral("expected: NAME VALUE");
    bool ok = false;
    // Converted once for all names, but ok is tested just for the numeric ones. "volts abc"
    // therefore matches no branch and ends as an unknown control line, while "silent on" is not
    // troubled by the failed conversion. The two integer settings drop the fraction: "delay 2.7"
    // sets 2.
    const double number = w[1].toDouble(&ok);
    // Exactly "on" switches a fault on; a different second word switches it off.
    const bool on = w[1] == QLatin1String("on");
    TMeterFaults& f = meter.Faults();
    if (w[0] == QLatin1String("volts") && ok)
        meter.Bench().Set(number);
    else if (w[0] == QLatin1String("noise") && ok)
        meter.SetNoise(number);
    else if (w[0] == QLatin1String("silent"))
        f.Silent = on;
    else if (w[0] == QLatin1String("garbage"))
        f.Garbage = on;
    else if (w[0] == QLatin1String("comma"))
        f.CommaDecimal = on;
    else if (w[0] == QLatin1String("overload"))
        f.Overload = on;
    else if (w[0] == QLatin1String("delay") && ok)
        f.DelayMs = static_cast<int>(number);
    else if (w[0] == QLatin1String("drop-at") && ok)
        f.DropAtQuery = static_cast<int>(number);
    else
        return QStringLiteral("unknown control line: ") + line;
    return QString();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated reference multimeter (SCPI over TCP on 127.0.0.1)."));
    parser.addHelpOption();
    // The numeric options default to "0", so the conversions further down have a number to work
    // with when an option is not given.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption volts(QStringLiteral("volts"), QStringLiteral("Input voltage."), QStringLiteral("V"),
                                   QStringLiteral("0"));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Peak noise in volts."),
                                   QStringLiteral("V"), QStringLiteral("0"));
    const QCommandLineOption bench(QStringLiteral("bench-file"),
                                   QStringLiteral("Read the input voltage from this file (the generator simulator's output)."),
                                   QStringLiteral("file"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("Answer garbage."));
    const QCommandLineOption comma(QStringLiteral("comma"), QStringLiteral("Use a comma as decimal separator."));
    const QCommandLineOption overload(QStringLiteral("overload"), QStringLiteral("Report overload (9.9E37)."));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Answer after this many ms."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption dropAt(QStringLiteral("drop-at"), QStringLiteral("Drop the connection at query N."),
                                    QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption greeting(
        QStringLiteral("greeting"), QStringLiteral("Send this line to each client as it connects."),
        QStringLiteral("text"));
    parser.addOptions(
        {port, volts, noise, bench, silent, garbage, comma, overload, delay, dropAt, greeting});
    // process() ends the program itself for --help and for options it does not know, so the code
    // below runs only with a command line the parser accepted.
    parser.process(app);

    // Held by shared pointer because the meter takes a share in it. Without --bench-file the path
    // is empty and the voltage comes from --volts.
    auto benchVoltage = std::make_shared<TBenchVoltage>(parser.value(bench));
    // The file wins when both options are given: --volts is then not looked at.
    if (parser.value(bench).isEmpty())
        benchVoltage->Set(parser.value(volts).toDouble());
    TSimulatedMeter meter(benchVoltage);
    meter.SetNoise(parser.value(noise).toDouble());
    // The faults are filled in before Listen(), so the first client already meets the behaviour
    // asked for on the command line.
    TMeterFaults& f = meter.Faults();
    f.Silent = parser.isSet(silent);
    f.Garbage = parser.isSet(garbage);
    f.CommaDecimal = parser.isSet(comma);
    f.Overload = parser.isSet(overload);
    f.DelayMs = parser.value(delay).toInt();
    f.DropAtQuery = parser.value(dropAt).toInt();
    f.Greeting = parser.value(greeting);
    // A port that cannot be opened arrives here as an exception and ends the program with code 1,
    // before anything was printed on standard output.
    try {
        printLine(QString::number(meter.Listen(static_cast<quint16>(parser.value(port).toUInt()))));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pyralo-meter-sim: %s\n", e.what());
        return 1;
    }
    // Connected after the port has been printed, so a display line cannot get ahead of it; a
    // reader relies on the port being the first line.
    QObject::connect(&meter, &TSimulatedMeter::DisplayTextChanged, &meter,
                     [](const QString& text) { printLine(QStringLiteral("display: ") + text); });

    // The lambda holds the meter by reference, which works because both live in main until the
    // event loop has ended. Problems go to standard error, keeping standard output to the port and
    // the display lines.
    ListenToStdinLines(&app, [&](const QString& line) {
        const QString problem = applyControl(meter, line);
        if (!problem.isEmpty())
            std::fprintf(stderr, "pyralo-meter-sim: %s\n", problem.toLocal8Bit().constData());
    });
    return app.exec();
}

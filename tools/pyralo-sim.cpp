// pyralo-sim: a simulated PYRALO on a pseudo-terminal. The first line of
// standard output is the device path to open; see simUsage() for the options.
#include "BenchVoltage.h"
#include "ControlChannel.h"
#include "InstrumentState.h"
#include "LinkSecrets.h"
#include "SimOptions.h"
#include "SimulatedInstrument.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace pyralo;

namespace {

// Global because a signal handler receives nothing but the signal number. Index 0 is the reading
// end, 1 the writing end; both are -1 until main creates the pipe.
int SignalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions. write() is one, QCoreApplication::quit() is
// not, so the handler just leaves a byte for the event loop to find. A failed write on a full pipe
// does no harm, as unread bytes are already there to wake the loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

void printLine(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString& text) {
    std::fputs(("pyralo-sim: " + text + "\n").toLocal8Bit().constData(), stderr);
}

} // namespace

// Exit codes: 2 when the options or the state file cannot be used, 1 when the pipe, the device or
// saving the state fails, otherwise the result of the event loop.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TSimOptions options;
    TInstrumentState state = TInstrumentState::defaults();
    try {
        options = parseSimOptions(app.arguments());
        if (options.HelpRequested) {
            std::fputs(simUsage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (!options.StateFile.isEmpty())
            state = loadInstrumentState(options.StateFile);
    } catch (const EOptionError& e) {
        printError(QString::fromLocal8Bit(e.what()));
        std::fputs(simUsage().toLocal8Bit().constData(), stderr);
        return 2;
    } catch (const EStateError& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return 2;
    }
    // Done after loading, so a voltage on the command line overrides the one in the state file.
    if (options.InputVolts)
        state.InputVolts = *options.InputVolts;

    // The state is moved away here; from now on the current one has to be asked from the
    // instrument, as the saving at the end does.
    TSimulatedInstrument instrument(std::move(state));
    if (!options.SecretsFile.isEmpty())
        instrument.setSecrets(LoadLinkSecrets(options.SecretsFile));
    instrument.setFaults(options.Faults);
    instrument.setPaced(options.Paced);
    instrument.setCalibrationRate(options.CalibrationRateHz);
    QTextStream log(stderr);
    if (options.Log)
        instrument.setRequestLog(&log);

    // Handlers first: a client may stop us as soon as it has read the path.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError(QStringLiteral("cannot create the signal pipe"));
        return 1;
    }
    // A byte in the pipe becomes quit() in ordinary context. A signal that arrives before exec()
    // is not lost: its byte stays in the pipe until the loop first looks.
    QSocketNotifier signalNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Writing to a reader that has gone then fails with an error instead of killing the process
    // before the state is saved.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        printLine(instrument.start(options.LinkPath));
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
        return 1;
    }

    // Created after the path was printed, so answers to control lines always follow it on standard
    // output.
    TControlChannel control(instrument, STDIN_FILENO);
    QObject::connect(&control, &TControlChannel::replugged, &control,
                     [](const QString& path) { printLine(path); });
    QObject::connect(&control, &TControlChannel::error, &control,
                     [](const QString& m) { printError(m); });
    QObject::connect(&control, &TControlChannel::reported, &control,
                     [](const QString& text) { printLine(text); });
    // Without this option the end of standard input just ends the control lines and the simulator
    // keeps running.
    if (options.ExitOnStdinEof)
        QObject::connect(&control, &TControlChannel::closed, &app, &QCoreApplication::quit);

    // The bench: the analog input follows the generator simulator's output.
    QTimer benchFollower;
    if (!options.BenchFile.isEmpty()) {
        QObject::connect(&benchFollower, &QTimer::timeout, &app, [&] {
            // When no value can be read, the input keeps its last voltage.
            if (const auto volts = ReadBenchFile(options.BenchFile))
                instrument.setInputVolts(*volts);
        });
        // Twenty reads a second. While this runs, a "set input-volts" control line lasts only
        // until the next successful read.
        benchFollower.start(50);
    }

    const int rc = app.exec();
    // Stopped before saving, so no client is still connected while the state is written.
    instrument.stop();
    if (!options.SaveStateFile.isEmpty()) {
        try {
            saveInstrumentState(instrument.state(), options.SaveStateFile);
        } catch (const EStateError& e) {
            printError(QString::fromLocal8Bit(e.what()));
            return 1;
        }
    }
    return rc;
}

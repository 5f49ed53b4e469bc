// SIGINT, SIGTERM and SIGHUP turned into an event of the Qt loop, for a program
// (the window or a command) that must leave the hardware safe before it exits
// (a calibration: generator output off, instrument out of calibration mode). The handler only writes the
// signal's number to a pipe; the handlers that were there before come back when
// the object goes. One object at a time.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

namespace pyralo {

class TStopSignals : public QObject {
    Q_OBJECT
public:
    TStopSignals();
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal caught, or 0.
    int Received() const { return FReceived; }
    // The exit status of a program ended by it: 128 + its number.
    static int ExitStatus(int signal) { return 128 + signal; }
    // "SIGINT", "SIGTERM", "SIGHUP".
    static const char* Name(int signal);

signals:
    void stopRequested(int signal);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOld[3]{};
    bool FInstalled = false;
    int FReceived = 0;
};

} // namespace pyralo

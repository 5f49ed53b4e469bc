/*
 * Carries a caught signal from the handler into the Qt event loop: the handler writes the signal's
 * number to a pipe, the notifier wakes on the read end, and drain emits stopRequested for the
 * first number only. The pipe is at file scope because a plain handler receives no object.
 */
#include "StopSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr int Signals[3] = {SIGINT, SIGTERM, SIGHUP};
int Pipe[2] = {-1, -1};

void onSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(Pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals() {
    // On failure no handler is installed and the signals keep their earlier effect. Non-blocking
    // ends let drain stop at an empty pipe and keep the handler from waiting on a full one.
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A read of the instrument or the meter goes on after the handler.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &action, &FOld[i]);
    FInstalled = true;
}

TStopSignals::~TStopSignals() {
    if (!FInstalled)
        return;
    // The old handlers return before the pipe closes, so onSignal cannot write to a closed
    // descriptor.
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &FOld[i], nullptr);
    FNotifier.reset();
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    Pipe[0] = Pipe[1] = -1;
}

void TStopSignals::drain() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(Pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            const bool first = FReceived == 0;
            if (first)
                FReceived = bytes[i];
            // A second Ctrl-C while the first is handled changes nothing: the
            // way out is already under way.
            if (first)
                emit stopRequested(bytes[i]);
        }
}

const char* TStopSignals::Name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace pyralo

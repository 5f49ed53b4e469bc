#include "LineWriter.h"

#include "PseudoTerminal.h"

#include <algorithm>

namespace pyralo {

TLineWriter::TLineWriter(QObject* parent) : QObject(parent) {
    FPaceTimer.setInterval(1);
    FPaceTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPaceTimer, &QTimer::timeout, this, &TLineWriter::drain);
}

void TLineWriter::attach(TPseudoTerminal* terminal) {
    detach();
    FTerminal = terminal;
    FWritable = std::make_unique<QSocketNotifier>(terminal->masterFd(), QSocketNotifier::Write);
    FWritable->setEnabled(false);
    connect(FWritable.get(), &QSocketNotifier::activated, this, &TLineWriter::drain);
}

void TLineWriter::detach() {
    FWritable.reset();
    FPaceTimer.stop();
    FTerminal = nullptr;
    // Bytes on their way when the cable goes are lost, as on a real line.
    FQueue.clear();
}

void TLineWriter::send(const std::vector<uint8_t>& bytes) {
    if (!FTerminal)
        return;
    const bool wasIdle = FQueue.empty();
    FQueue.insert(FQueue.end(), bytes.begin(), bytes.end());
    if (wasIdle && FPaced) {
        FPaceClock.restart();
        FCredit = 1; // the first byte leaves at once
    }
    drain();
}

void TLineWriter::drain() {
    if (!FTerminal)
        return;
    if (FPaced && FPaceClock.isValid()) {
        FCredit += FPaceClock.nsecsElapsed() / 1e9 * PacedBytesPerSecond;
        FPaceClock.restart();
        // A late timer must not cost line time, but no saving up beyond what an
        // adapter buffers (512 bytes): a longer burst would beat the baud rate.
        FCredit = std::min(FCredit, 512.0);
    }
    while (!FQueue.empty()) {
        size_t allowed = FQueue.size();
        if (FPaced)
            allowed = std::min(allowed, static_cast<size_t>(FCredit));
        if (allowed == 0)
            break;
        uint8_t chunk[4096];
        const size_t n = std::min(allowed, sizeof chunk);
        std::copy_n(FQueue.begin(), n, chunk);
        const ptrdiff_t written = FTerminal->write(chunk, n);
        if (written <= 0)
            break;
        FQueue.erase(FQueue.begin(), FQueue.begin() + written);
        if (FPaced)
            FCredit -= static_cast<double>(written);
    }
    schedule();
}

void TLineWriter::schedule() {
    const bool more = !FQueue.empty();
    const bool waitForCredit = more && FPaced && FCredit < 1;
    if (FWritable)
        FWritable->setEnabled(more && !waitForCredit);
    if (waitForCredit)
        FPaceTimer.start();
    else
        FPaceTimer.stop();
}

} // namespace pyralo

#include "LineWriter.h"

#include "PseudoTerminal.h"

#include <algorithm>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pyralo {

TLineWriter::TLineWriter(QObject* parent) : QObject(parent) {
    FPaceTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    FPaceNotifier = std::make_unique<QSocketNotifier>(FPaceTimerFd, QSocketNotifier::Read);
    connect(FPaceNotifier.get(), &QSocketNotifier::activated, this, [this] {
        uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(FPaceTimerFd, &expirations, sizeof expirations);
        drain();
    });
}

TLineWriter::~TLineWriter() {
    FPaceNotifier.reset();
    ::close(FPaceTimerFd);
}

void TLineWriter::armPaceTimer(int64_t ns) {
    itimerspec spec{};
    if (ns > 0) {
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(FPaceTimerFd, 0, &spec, nullptr);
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
    armPaceTimer(0);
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
    if (!waitForCredit) {
        armPaceTimer(0);
        return;
    }
    // Wake when the next bytes have had their line time: the rest of a short
    // frame, or a millisecond's worth of a long one.
    const double want = std::min<double>(static_cast<double>(FQueue.size()), PacedBytesPerSecond / 1000.0);
    const double ns = (want - FCredit) / PacedBytesPerSecond * 1e9;
    armPaceTimer(std::max<int64_t>(1000, static_cast<int64_t>(ns)));
}

} // namespace pyralo

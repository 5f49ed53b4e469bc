#include "LineWriter.h"

#include "PseudoTerminal.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pyralo {

int64_t TLineWriter::nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t TLineWriter::lineTimeNs(size_t Bytes) {
    return static_cast<int64_t>(std::ceil(static_cast<double>(Bytes) * 1e9 / PacedBytesPerSecond));
}

TLineWriter::TLineWriter(QObject* parent) : QObject(parent) {
    FPaceTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    FPaceNotifier = std::make_unique<QSocketNotifier>(FPaceTimerFd, QSocketNotifier::Read);
    connect(FPaceNotifier.get(), &QSocketNotifier::activated, this, &TLineWriter::onPaceTimer);
}

void TLineWriter::onPaceTimer() {
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(FPaceTimerFd, &expirations, sizeof expirations);
    // Woken early on purpose: the rest, at most WakeAheadNs, is waited out here.
    while (FDueNs > 0 && nowNs() < FDueNs) {
    }
    drain();
}

void TLineWriter::setPaced(bool paced) {
    FPaced = paced;
    // By default the kernel fires a thread's timers up to 50 µs late, to group
    // wake-ups.
    if (paced)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

TLineWriter::~TLineWriter() {
    FPaceNotifier.reset();
    ::close(FPaceTimerFd);
}

// At an absolute time on the shared clock; 0 disarms.
void TLineWriter::armPaceTimer(int64_t atNs) {
    itimerspec when{};
    if (atNs > 0) {
        when.it_value.tv_sec = static_cast<time_t>(atNs / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(atNs % 1000000000);
    }
    ::timerfd_settime(FPaceTimerFd, TFD_TIMER_ABSTIME, &when, nullptr);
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
    FLineFreeNs = 0;
    FDueNs = 0;
}

void TLineWriter::send(const std::vector<uint8_t>& bytes, int64_t StartNs) {
    if (!FTerminal || bytes.empty())
        return;
    if (FPaced) {
        const int64_t start = std::max(FLineFreeNs, StartNs > 0 ? StartNs : nowNs());
        FLineFreeNs = start + lineTimeNs(bytes.size());
    }
    FQueue.insert(FQueue.end(), bytes.begin(), bytes.end());
    drain();
}

size_t TLineWriter::dueBytes(int64_t now) const {
    if (!FPaced)
        return FQueue.size();
    // The queue's last byte arrives at FLineFreeNs, each one before it a byte
    // time earlier: the bytes still on the line are the last ones.
    if (now >= FLineFreeNs)
        return FQueue.size();
    // (A hair less than the exact count, so rounding in lineTimeNs never holds
    // a byte back past its time.)
    const double stillOnLine =
        std::ceil(static_cast<double>(FLineFreeNs - now) * PacedBytesPerSecond / 1e9 - 1e-3);
    return FQueue.size() - std::min(FQueue.size(), static_cast<size_t>(stillOnLine));
}

void TLineWriter::drain() {
    if (!FTerminal)
        return;
    size_t allowed = dueBytes(nowNs());
    while (allowed > 0 && !FQueue.empty()) {
        uint8_t chunk[4096];
        const size_t n = std::min({allowed, FQueue.size(), sizeof chunk});
        std::copy_n(FQueue.begin(), n, chunk);
        const ptrdiff_t written = FTerminal->write(chunk, n);
        if (written <= 0)
            break;
        FQueue.erase(FQueue.begin(), FQueue.begin() + written);
        allowed -= static_cast<size_t>(written);
    }
    schedule();
}

void TLineWriter::schedule() {
    const int64_t now = FPaced ? nowNs() : 0;
    const size_t due = dueBytes(now);
    // Due bytes left over: the pty is full, wait until it takes more.
    if (FWritable)
        FWritable->setEnabled(due > 0);
    FDueNs = 0;
    if (!FPaced || FQueue.empty() || due == FQueue.size()) {
        armPaceTimer(0);
        return;
    }
    // Wake when the next millisecond's worth has crossed the line, or the rest
    // of a short frame: bytes counted from the end arrive a byte time apart.
    const size_t perMs = static_cast<size_t>(PacedBytesPerSecond / 1000.0);
    const size_t lastToWaitFor = std::min(FQueue.size(), due + perMs); // 1-based position
    const int64_t at = std::max<int64_t>(1, FLineFreeNs - lineTimeNs(FQueue.size() - lastToWaitFor));
    // The end of a reply is what the other side waits for: that one is kept to
    // the microsecond. The pieces of a long transfer before it need not be.
    if (lastToWaitFor == FQueue.size()) {
        FDueNs = at;
        armPaceTimer(std::max<int64_t>(1, at - WakeAheadNs));
        return;
    }
    armPaceTimer(at);
}

} // namespace pyralo

#include "LineReader.h"

#include "LineWriter.h"

#include <algorithm>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pyralo {

TLineReader::TLineReader(QObject* parent) : QObject(parent) {
    FClock.start();
    FTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FTimerFd >= 0) {
        FNotifier = std::make_unique<QSocketNotifier>(FTimerFd, QSocketNotifier::Read);
        connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(FTimerFd, &expirations, sizeof expirations);
            release();
        });
    }
}

TLineReader::~TLineReader() {
    FNotifier.reset();
    if (FTimerFd >= 0)
        ::close(FTimerFd);
}

void TLineReader::received(const uint8_t* data, size_t size) {
    if (!FPaced || FTimerFd < 0) {
        if (OnBytes)
            OnBytes(std::span<const uint8_t>(data, size));
        return;
    }
    const int64_t now = FClock.nsecsElapsed();
    // The line carries one byte after another: this chunk ends after the last.
    const int64_t lineTime = static_cast<int64_t>(static_cast<double>(size) * 1e9 / TLineWriter::PacedBytesPerSecond);
    FLineFreeNs = std::max(now, FLineFreeNs) + lineTime;
    FQueue.push_back({FLineFreeNs, std::vector<uint8_t>(data, data + size)});
    if (FQueue.size() == 1)
        arm(now);
}

void TLineReader::release() {
    const int64_t now = FClock.nsecsElapsed();
    while (!FQueue.empty() && FQueue.front().DueNs <= now) {
        const std::vector<uint8_t> bytes = std::move(FQueue.front().Bytes);
        FQueue.pop_front();
        if (OnBytes)
            OnBytes(bytes);
    }
    if (!FQueue.empty())
        arm(now);
}

void TLineReader::arm(int64_t nowNs) {
    const int64_t wait = std::max<int64_t>(FQueue.front().DueNs - nowNs, 1000);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(wait / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(wait % 1000000000);
    ::timerfd_settime(FTimerFd, 0, &spec, nullptr);
}

} // namespace pyralo

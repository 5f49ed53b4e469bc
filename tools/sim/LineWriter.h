// Output side of the simulated cable: a queue drained into the pty as fast as
// the pty takes it, or, when paced, as 460800 baud 8N1 would carry it (46,080
// bytes/s).
//
// The paced line model: bytes occupy the line one after another from the
// moment they are sent, or from a given earlier moment (a reply starts when the
// request's last byte arrived, even if this process woke up late to answer
// it), and never before the bytes sent earlier have left. A byte is handed to
// the pty when its own line time is over, never earlier, so the host never
// gets data faster than the line. What is due is handed over in one write: a
// short reply arrives whole when its last byte has crossed the line (one
// wake-up, not one per byte), a long transfer in pieces of about a millisecond.
// A timerfd wakes this process shortly before the end of a reply is due and
// it waits out the rest on the clock: a process woken by the kernel runs tens
// of microseconds after the time it asked for, or more, and charged to every
// reply that lateness would make the simulated line slower than the real one.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace pyralo {

class TPseudoTerminal;

class TLineWriter : public QObject {
    Q_OBJECT
public:
    static constexpr double PacedBytesPerSecond = 460800.0 / 10.0;
    // Nanoseconds on the clock both line directions share (CLOCK_MONOTONIC).
    static int64_t nowNs();
    // Nanoseconds a run of Bytes occupies the line.
    static int64_t lineTimeNs(size_t Bytes);
    // How long before the end of a reply the pace timer wakes.
    static constexpr int64_t WakeAheadNs = 200'000;

    explicit TLineWriter(QObject* parent = nullptr);
    ~TLineWriter() override;

    void attach(TPseudoTerminal* terminal);
    void detach();
    void setPaced(bool paced);

    // StartNs: the earliest moment the bytes may start on the line (0: now).
    void send(const std::vector<uint8_t>& bytes, int64_t StartNs = 0);
    size_t pending() const { return FQueue.size(); }

private:
    void drain();
    void onPaceTimer();
    void schedule();
    void armPaceTimer(int64_t ns);
    // How many bytes at the front of the queue have had their line time.
    size_t dueBytes(int64_t now) const;

    TPseudoTerminal* FTerminal = nullptr;
    std::unique_ptr<QSocketNotifier> FWritable;
    int FPaceTimerFd = -1;
    std::unique_ptr<QSocketNotifier> FPaceNotifier;
    bool FPaced = false;
    // When the queue's last byte has crossed the line (paced).
    int64_t FLineFreeNs = 0;
    // When the bytes the pace timer wakes for are due, if it was armed early
    // for them (0: it was armed for the moment itself).
    int64_t FDueNs = 0;
    std::deque<uint8_t> FQueue;
};

} // namespace pyralo

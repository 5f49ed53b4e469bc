// Output side of the simulated cable: a queue drained into the pty as fast as
// the line allows, or, when paced, no faster than 460800 baud 8N1 would carry
// it (46,080 bytes/s; a timerfd wakes it when the queue's next bytes have had
// their line time, so a short reply is not held back to a millisecond tick).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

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

    explicit TLineWriter(QObject* parent = nullptr);
    ~TLineWriter() override;

    void attach(TPseudoTerminal* terminal);
    void detach();
    void setPaced(bool paced) { FPaced = paced; }

    void send(const std::vector<uint8_t>& bytes);
    size_t pending() const { return FQueue.size(); }

private:
    void drain();
    void schedule();
    void armPaceTimer(int64_t ns);

    TPseudoTerminal* FTerminal = nullptr;
    std::unique_ptr<QSocketNotifier> FWritable;
    int FPaceTimerFd = -1;
    std::unique_ptr<QSocketNotifier> FPaceNotifier;
    QElapsedTimer FPaceClock;
    double FCredit = 0;
    bool FPaced = false;
    std::deque<uint8_t> FQueue;
};

} // namespace pyralo

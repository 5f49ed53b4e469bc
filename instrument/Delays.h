// A millisecond wait that keeps the program's events flowing.
// Instrument transactions run on the GUI thread and wait for their reply here:
// received serial data, timers and user input are all dispatched while waiting.
// The wait sleeps in the event loop instead of spinning, and ends early through
// AbortDelay (the link calls it when the awaited reply arrives).
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class QEventLoop;

namespace pyralo {

class TDelayTimer : public QObject {
    Q_OBJECT
public:
    using TIdleHandler = std::function<void(TDelayTimer* Sender, uint32_t StillToGo)>;
    using TTickSource = std::function<uint32_t()>;

    explicit TDelayTimer(QObject* parent = nullptr);
    ~TDelayTimer() override;

    // Called each time the wait wakes up to process events.
    TIdleHandler OnIdle;

    // Waits ToDelay milliseconds. Called again while a wait runs (from a handler
    // dispatched inside it), it moves the running wait's end to now + ToDelay and
    // returns at once.
    void Delay(uint32_t ToDelay);
    // Processes the events pending now, without waiting for more.
    void Yield();
    // Ends the running wait at its next check; no effect outside a wait.
    void AbortDelay();
    bool Busy() const { return InDelay; }

    // The 32-bit millisecond tick the fence is measured on. Replaceable so tests
    // can start it just before it wraps.
    void setTickSource(TTickSource source);
    uint32_t tick() const { return FTick(); }

    uint32_t TimeFence = 0;
    bool InDelay = false;
    bool QuitDelay = false;

private:
    // Milliseconds left until the fence, wrap-safe: the fence may lie past 2^32.
    int64_t stillToGo() const { return static_cast<int32_t>(TimeFence - FTick()); }
    void armTimer();

    TTickSource FTick;
    QTimer FTimer;
    QEventLoop* FLoop = nullptr;
};

// Default tick source: milliseconds since an arbitrary start, truncated to 32 bits.
uint32_t MonotonicTick32();

} // namespace pyralo

/*
 * Waits by running a nested event loop until a 32-bit millisecond fence has passed. A single-shot
 * timer quits that loop, and Delay then measures the fence again before it returns. A call to
 * Delay from a handler inside the wait only moves the fence and rearms the timer, while AbortDelay
 * raises a flag that ends the wait whatever time is left.
 */
#include "Delays.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace pyralo {

uint32_t MonotonicTick32() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint32_t>(clock.elapsed());
}

TDelayTimer::TDelayTimer(QObject* parent) : QObject(parent), FTick(MonotonicTick32) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FLoop)
            FLoop->quit();
    });
}

TDelayTimer::~TDelayTimer() {
    if (FLoop)
        FLoop->quit();
}

void TDelayTimer::setTickSource(TTickSource source) { FTick = source ? std::move(source) : MonotonicTick32; }

void TDelayTimer::armTimer() {
    const int64_t left = stillToGo();
    FTimer.start(static_cast<int>(left > 0 ? left : 0));
}

void TDelayTimer::Delay(uint32_t ToDelay) {
    // Zero returns without processing events and leaves a running wait's fence alone.
    if (ToDelay == 0)
        return;
    if (InDelay) {
        TimeFence = FTick() + ToDelay;
        armTimer();
        return;
    }
    InDelay = true;
    QuitDelay = false;
    TimeFence = FTick() + ToDelay;

    QEventLoop loop;
    FLoop = &loop;
    // OnIdle runs whenever the loop wakes to handle something, like a message pump
    // that calls its idle handler once per pass.
    QMetaObject::Connection awake;
    if (auto* dispatcher = QThread::currentThread()->eventDispatcher()) {
        awake = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (InDelay && OnIdle && !QuitDelay) {
                const int64_t left = stillToGo();
                if (left > 0)
                    OnIdle(this, static_cast<uint32_t>(left));
            }
        });
    }
    // The loop can quit before the fence, for instance when the timer fires a little early, so the
    // time left is measured afresh and the timer rearmed.
    while (!QuitDelay && stillToGo() > 0) {
        armTimer();
        loop.exec();
    }
    FTimer.stop();
    disconnect(awake);
    FLoop = nullptr;
    QuitDelay = false;
    InDelay = false;
}

void TDelayTimer::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TDelayTimer::AbortDelay() {
    if (!InDelay)
        return;
    // The flag is needed besides quit, which alone would only start another round in Delay.
    QuitDelay = true;
    if (FLoop)
        FLoop->quit();
}

} // namespace pyralo

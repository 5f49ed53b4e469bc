/*
 * Measures real waits of TDelayTimer against a separate QElapsedTimer. Single-shot Qt timers act
 * in the middle of a wait, and they can fire only because Delay itself dispatches events. Lower
 * limits sit a few milliseconds under the requested time, while upper limits are loose so that a
 * busy machine does not fail them.
 */
#include "Delays.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pyralo;

TEST(DelayTimer, ZeroReturnsAtOnceWithoutIdle) {
    TDelayTimer d;
    int idles = 0;
    d.OnIdle = [&](TDelayTimer*, uint32_t) { ++idles; };
    QElapsedTimer t;
    t.start();
    d.Delay(0);
    EXPECT_LT(t.elapsed(), 50);
    EXPECT_EQ(idles, 0);
    EXPECT_FALSE(d.Busy());
}

TEST(DelayTimer, WaitsAndKeepsEventsFlowing) {
    TDelayTimer d;
    bool timerRan = false;
    QTimer::singleShot(20, [&] { timerRan = true; });
    QElapsedTimer t;
    t.start();
    d.Delay(120);
    EXPECT_GE(t.elapsed(), 115);
    EXPECT_TRUE(timerRan) << "events are dispatched while waiting";
    EXPECT_FALSE(d.Busy());
}

TEST(DelayTimer, AbortEndsTheWaitEarly) {
    TDelayTimer d;
    QTimer::singleShot(30, [&] { d.AbortDelay(); });
    QElapsedTimer t;
    t.start();
    d.Delay(5000);
    EXPECT_LT(t.elapsed(), 2000);
    // The next wait is not affected by the earlier abort.
    t.restart();
    d.Delay(60);
    EXPECT_GE(t.elapsed(), 55);
}

TEST(DelayTimer, AbortOutsideAWaitHasNoEffect) {
    TDelayTimer d;
    // An abort remembered from here would end the following 60 ms wait at once.
    d.AbortDelay();
    QElapsedTimer t;
    t.start();
    d.Delay(60);
    EXPECT_GE(t.elapsed(), 55);
}

TEST(DelayTimer, NestedDelayReturnsAtOnceAndMovesTheOuterFence) {
    TDelayTimer d;
    bool nestedDone = false;
    qint64 nestedTook = -1;
    QTimer::singleShot(20, [&] {
        QElapsedTimer inner;
        inner.start();
        d.Delay(300); // from inside the wait: only moves the fence
        nestedTook = inner.elapsed();
        nestedDone = true;
    });
    QElapsedTimer t;
    t.start();
    d.Delay(50);
    // This check has to stand beside the next one: nestedTook starts at -1, which would pass the
    // limit of 30 even if the nested call never ran.
    EXPECT_TRUE(nestedDone);
    EXPECT_LT(nestedTook, 30);
    EXPECT_GE(t.elapsed(), 300) << "the outer wait ends at the new fence, 20 + 300 ms";
}

TEST(DelayTimer, IdleHandlerSeesTimeStillToGo) {
    TDelayTimer d;
    std::vector<uint32_t> seen;
    d.OnIdle = [&](TDelayTimer*, uint32_t stillToGo) { seen.push_back(stillToGo); };
    QTimer::singleShot(10, [] {});
    d.Delay(100);
    ASSERT_FALSE(seen.empty());
    // The values are unsigned, so a time left that went below zero would show up as a huge number
    // and fail here.
    for (uint32_t s : seen)
        EXPECT_LE(s, 100u);
}

TEST(DelayTimer, SurvivesTheMillisecondCounterWrapping) {
    // Start the 32-bit tick 30 ms before it wraps: a naive "now < fence" test would
    // end the wait at once (fence wrapped to a small number) or never.
    TDelayTimer d;
    const uint32_t start = MonotonicTick32();
    // The tick starts at 0xFFFFFFE1, so a fence 100 ms later wraps to 69.
    d.setTickSource([start] { return MonotonicTick32() - start + 0xFFFFFFFFu - 30u; });
    QElapsedTimer t;
    t.start();
    d.Delay(100);
    EXPECT_GE(t.elapsed(), 95);
    EXPECT_LT(t.elapsed(), 2000);
}

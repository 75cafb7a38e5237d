/*
 * Tests the window's three waits (Delay, DelayOrCancel and WaitForData) and the single wait timer
 * under them. Each wait runs while timers, scheduled on a scope object, act on the window from the
 * event loop. Each case checks the wait's result, how long it took, the cancel and quiet flags
 * afterwards, and that no timer is left running. A rescue timer forces the wait timer's expiry
 * after six seconds, so a wait that never ends fails instead of hanging. The cases cover: exits
 * that already hold on entry, ends by time or by flag, restarting the timer, and waits nested
 * inside handlers that the outer wait dispatches.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "ui/Detect.h"

using namespace std::chrono;

namespace {

using Clock = steady_clock;

// Whole milliseconds on the steady clock, so changes to the wall clock cannot skew the timings.
long long MsSince(Clock::time_point start)
{
    return duration_cast<milliseconds>(Clock::now() - start).count();
}

// Something that happens meanwhile: after At ms, Action runs from the event loop.
struct Event {
    int At;
    std::function<void(TfrmDetect&)> Action;
};

// Schedules the events on a scope object, so that none of them outlives the case it belongs to.
void Schedule(QObject& scope, TfrmDetect& w, const std::vector<Event>& events)
{
    // Each action is copied into its lambda, while the window is captured by reference. The scope
    // is the timer's context object, so timers still pending when the scope is destroyed never
    // run.
    for (const Event& e : events)
        QTimer::singleShot(e.At, &scope, [&w, action = e.Action] { action(w); });
}

// A wait that never ends would hang the test: after this long the timer's expiry is forced and the
// case fails.
constexpr int RescueAfterMs = 6000;

void ArmRescue(QObject& scope, TfrmDetect& w, bool& rescued)
{
    // Calls the expiry handler directly, with no sender, to end the current wait. rescued records
    // that this happened.
    QTimer::singleShot(RescueAfterMs, &scope, [&w, &rescued] {
        rescued = true;
        w.WaitTimerFired(nullptr);
    });
}

// Every wait must leave the expired flag clear and the timer pointer null, whether it ended by
// time or by a flag.
void ExpectNoTimerLeft(const TfrmDetect& w)
{
    EXPECT_FALSE(w.FTimerExpired);
    EXPECT_EQ(w.FWaitTimer, nullptr);
}

enum class Wait { Delay, DelayOrCancel, WaitForData };

// Runs one wait; the result is that of DelayOrCancel and WaitForData, true for Delay.
bool RunWait(TfrmDetect& w, Wait kind, int ms)
{
    switch (kind) {
    case Wait::Delay:
        w.Delay(ms);
        return true;
    case Wait::DelayOrCancel:
        return w.DelayOrCancel(ms);
    case Wait::WaitForData:
        return w.WaitForData(ms);
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

class WaitsTest : public KelvaraTest { };

TEST_F(WaitsTest, AWaitWhoseExitHoldsReturnsAtOnceWithoutProcessingAnyMessage)
{
    struct Case {
        const char* Name;
        Wait Kind;
        // Cancel and Quiet are the flags set before the wait. Expected is the wait's result.
        bool Cancel;
        bool Quiet;
        bool Expected;
    } cases[] = {
        { "DelayOrCancel with a cancel pending", Wait::DelayOrCancel, true, false, false },
        { "WaitForData while the line is still quiet", Wait::WaitForData, false, true, true },
        { "WaitForData with a cancel pending", Wait::WaitForData, true, false, false },
        { "WaitForData quiet and cancelled", Wait::WaitForData, true, true, true },
    };
    TfrmDetect w;
    // One window serves every case, and its two flags are set anew on each turn.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        w.FCancelRequested = c.Cancel;
        w.FDataQuiet = c.Quiet;
        bool handled = false;
        QObject scope;
        // A zero-delay timer queued before the wait. If it fires, the wait processed messages even
        // though it should have returned at once.
        QTimer::singleShot(0, &scope, [&] { handled = true; });
        auto start = Clock::now();

        // With 2000 ms asked, a return under 500 ms shows the wait did not run its time. With both
        // flags set, WaitForData must return true, so the quiet line wins over the cancel.
        EXPECT_EQ(RunWait(w, c.Kind, 2000), c.Expected);

        EXPECT_LT(MsSince(start), 500);
        EXPECT_FALSE(handled);
        // The waits only read the flags; they must never clear them.
        EXPECT_EQ(w.FCancelRequested, c.Cancel);
        EXPECT_EQ(w.FDataQuiet, c.Quiet);
        ExpectNoTimerLeft(w);
    }
    w.FCancelRequested = false;
    w.FDataQuiet = false;
}

TEST_F(WaitsTest, WaitsEndOnTheirTimeOrTheirFlagsAndLeaveTheFlagsAlone)
{
    // Actions run meanwhile: set the cancel flag, set the quiet flag, or do nothing except wake
    // the event loop.
    auto cancel = [](TfrmDetect& w) { w.FCancelRequested = true; };
    auto quiet = [](TfrmDetect& w) { w.FDataQuiet = true; };
    auto noise = [](TfrmDetect&) {};
    struct Case {
        const char* Name;
        Wait Kind;
        int Ms;
        std::vector<Event> Meanwhile;
        bool Expected;
        // AtLeastMs and BelowMs bound the elapsed time. The upper bound leaves about a second of
        // slack, for example 400 to 1400 ms.
        int AtLeastMs;
        int BelowMs;
        // CancelAfter and QuietAfter are the flags expected after the wait. A cancel set during
        // Delay stays set, because Delay does not react to it.
        bool CancelAfter;
        bool QuietAfter;
    } cases[] = {
        { "Delay runs its time", Wait::Delay, 400, {}, true, 400, 1400, false, false },
        { "Delay is not shortened by a cancel", Wait::Delay, 600, { { 100, cancel } }, true, 600, 1600, true, false },
        { "DelayOrCancel runs its time", Wait::DelayOrCancel, 400, {}, true, 400, 1400, false, false },
        { "DelayOrCancel ends on a cancel", Wait::DelayOrCancel, 2000, { { 150, cancel } }, false, 150, 1500, true,
            false },
        { "WaitForData times out", Wait::WaitForData, 400, {}, false, 400, 1400, false, false },
        { "WaitForData through other events", Wait::WaitForData, 500,
            { { 100, noise }, { 200, noise }, { 300, noise }, { 400, noise } }, false, 500, 1500, false, false },
        { "WaitForData ends when the line goes quiet", Wait::WaitForData, 2000, { { 200, quiet } }, true, 200, 1500,
            false, true },
        { "WaitForData ends on a cancel", Wait::WaitForData, 2000, { { 150, cancel } }, false, 150, 1500, true, false },
    };
    TfrmDetect w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both flags are cleared on each turn, so one case's cancel cannot end the next case's
        // wait early.
        w.FCancelRequested = false;
        w.FDataQuiet = false;
        // A fresh scope on each turn. Destroying it at the end of the iteration drops any action
        // or rescue still pending.
        QObject scope;
        bool rescued = false;
        Schedule(scope, w, c.Meanwhile);
        ArmRescue(scope, w, rescued);
        auto start = Clock::now();

        EXPECT_EQ(RunWait(w, c.Kind, c.Ms), c.Expected);

        long long took = MsSince(start);
        EXPECT_FALSE(rescued);
        // Example: DelayOrCancel for 2000 ms with a cancel at 150 ms must take at least 150 ms and
        // under 1500 ms, and return false.
        EXPECT_GE(took, c.AtLeastMs);
        EXPECT_LT(took, c.BelowMs);
        EXPECT_EQ(w.FCancelRequested, c.CancelAfter);
        EXPECT_EQ(w.FDataQuiet, c.QuietAfter);
        ExpectNoTimerLeft(w);
    }
    w.FCancelRequested = false;
    w.FDataQuiet = false;
}

TEST_F(WaitsTest, AStartReplacesTheRunningTimerAndEachStartFiresOnce)
{
    TfrmDetect w;
    QObject scope;
    bool rescued = false;
    ArmRescue(scope, w, rescued);
    bool expiredEarly = true;
    // Sampled at 250 ms, after a 100 ms start would have fired but before the 400 ms one.
    QTimer::singleShot(250, &scope, [&] { expiredEarly = w.FTimerExpired; });

    auto start = Clock::now();
    // The second start replaces the first, so only one expiry is expected, at 400 ms.
    w.StartWaitTimer(100);
    w.StartWaitTimer(400);
    // Turns the event loop by hand until the expiry sets the flag.
    while (!w.FTimerExpired)
        w.ProcessMessages();
    long long took = MsSince(start);

    EXPECT_FALSE(rescued);
    EXPECT_FALSE(expiredEarly); // the 100 ms timer never fired
    EXPECT_GE(took, 400);
    // Once the timer has fired, it is already released without any stop call.
    EXPECT_EQ(w.FWaitTimer, nullptr);

    // Messages go on being processed for a while: the timer does not fire a second time.
    w.FTimerExpired = false;
    bool done = false;
    QTimer::singleShot(300, &scope, [&] { done = true; });
    while (!done)
        w.ProcessMessages();
    EXPECT_FALSE(w.FTimerExpired);
    // A stop with no timer running must still leave the expired flag clear and the pointer null.
    w.StopWaitTimer();
    ExpectNoTimerLeft(w);
}

TEST_F(WaitsTest, AWaitBegunInsideAnotherLeavesTheOuterOneItsOwnEnd)
{
    // Inner waits run from handlers that the outer wait's turns dispatch.
    auto innerDelay = [](int ms, long long* took = nullptr) {
        return [ms, took](TfrmDetect& w) {
            auto start = Clock::now();
            w.Delay(ms);
            if (took)
                *took = MsSince(start);
        };
    };
    // Blocks the event loop without waiting on anything, so the outer deadline can pass inside a
    // handler.
    auto busy = [](int ms) { return [ms](TfrmDetect&) { std::this_thread::sleep_for(milliseconds(ms)); }; };
    auto quiet = [](TfrmDetect& w) { w.FDataQuiet = true; };
    // A stop called from a handler that did not start the timer.
    auto strayStop = [](TfrmDetect& w) { w.StopWaitTimer(); };
    // Starts a nested timer inside a dispatched call that then throws. The test expects this to
    // end up as the one box reading Handler failed.
    auto throwingWait = [](TfrmDetect& w) {
        Application->Dispatch([&w] {
            w.StartWaitTimer(2000);
            throw std::runtime_error("Handler failed");
        });
    };
    long long innerTook = 0;
    struct Case {
        const char* Name;
        Wait Kind;
        int Ms;
        std::vector<Event> Meanwhile;
        bool Expected;
        // AtLeastMs reflects nesting. Example: an outer Delay of 300 ms whose handler starts a 500
        // ms Delay at 100 ms cannot return before 100 + 500 = 600 ms, because the inner wait runs
        // inside the outer one's turn.
        int AtLeastMs;
        int BelowMs;
    } cases[] = {
        { "inner Delay ends first", Wait::Delay, 700, { { 100, innerDelay(200, &innerTook) } }, true, 700, 1500 },
        { "inner Delay outlasts the outer", Wait::Delay, 300, { { 100, innerDelay(500) } }, true, 600, 1500 },
        { "inner Delay inside WaitForData", Wait::WaitForData, 700, { { 100, innerDelay(200) } }, false, 700, 1500 },
        { "line goes quiet during the inner wait", Wait::WaitForData, 2000,
            { { 100, innerDelay(300) }, { 200, quiet } }, true, 400, 1500 },
        { "outer deadline passes in a busy handler", Wait::Delay, 200,
            { { 50,
                [busy, innerDelay](TfrmDetect& w) {
                    // The handler starts at 50 ms and is busy for 250 ms, which takes it to 300
                    // ms, past the outer deadline of 200 ms. Its 50 ms inner Delay then brings the
                    // outer return to about 350 ms.
                    busy(250)(w);
                    innerDelay(50)(w);
                } } },
            true, 350, 1500 },
        // The outer timer and the handler are due in the same turn, the timer first.
        { "outer timer fired in the same turn", Wait::Delay, 200, { { 50, busy(250) }, { 250, innerDelay(100) } }, true,
            350, 1500 },
        { "stray stop from a handler", Wait::Delay, 400, { { 100, strayStop } }, true, 400, 1500 },
        { "handler leaves its wait by an exception", Wait::Delay, 400, { { 100, throwingWait } }, true, 400, 1500 },
    };
    TfrmDetect w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the quiet flag is reset, because none of these cases sets the cancel flag.
        w.FDataQuiet = false;
        QObject scope;
        bool rescued = false;
        Schedule(scope, w, c.Meanwhile);
        ArmRescue(scope, w, rescued);
        auto start = Clock::now();

        EXPECT_EQ(RunWait(w, c.Kind, c.Ms), c.Expected);

        long long took = MsSince(start);
        EXPECT_FALSE(rescued);
        EXPECT_GE(took, c.AtLeastMs);
        EXPECT_LT(took, c.BelowMs);
        // Even after nested starts, stray stops and an exception, no timer may be left behind.
        ExpectNoTimerLeft(w);
    }
    // innerTook is written only by the first case. Its 200 ms Delay must not be cut short by the
    // outer timer.
    EXPECT_GE(innerTook, 200); // the inner wait ran its own time too
    // Only the throwing handler shows a box, and a full stop is added to its message.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Handler failed.");
    w.FDataQuiet = false;
}

#pragma once
// A one-shot timer whose handler runs on the user-interface thread from the event loop.
//
// One object serves a logical timer for its whole life: Start replaces a running interval, Stop
// cancels it, and the handler runs at most once per Start. Reusing the object avoids deleting a
// QTimer from inside its own timeout emission. The handler never runs early: Qt's timers may
// fire a few milliseconds before their interval, so an early expiry re-arms for the remainder.

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

class TTimer {
public:
    explicit TTimer(std::function<void()> onTimer);
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    void Start(int ms);
    void Stop();
    bool Active() const;
    // Time left before the handler runs, rounded up to a whole millisecond; zero when not active.
    std::chrono::milliseconds Remaining() const;

private:
    void Fired();

    std::unique_ptr<QTimer> FTimer;
    std::function<void()> FOnTimer;
    std::chrono::steady_clock::time_point FDeadline{};
    bool FActive = false;
};

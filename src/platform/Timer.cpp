/*
 * Wraps a single-shot precise QTimer. Start records a steady-clock deadline and arms the QTimer.
 * Stop clears FActive, and Fired, which is connected to timeout, runs the handler only while
 * active and once the deadline has passed.
 */
#include "platform/Timer.h"

#include <QTimer>

TTimer::TTimer(std::function<void()> onTimer)
    : FTimer(std::make_unique<QTimer>()), FOnTimer(std::move(onTimer))
{
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Fired(); });
}

TTimer::~TTimer() = default;

void TTimer::Start(int ms)
{
    // A negative interval fires as soon as the event loop allows.
    if (ms < 0)
        ms = 0;
    FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    FActive = true;
    FTimer->start(ms);
}

void TTimer::Stop()
{
    // Cleared so that a timeout already on its way finds the timer inactive in Fired.
    FActive = false;
    FTimer->stop();
}

bool TTimer::Active() const { return FActive; }

std::chrono::milliseconds TTimer::Remaining() const
{
    if (!FActive)
        return std::chrono::milliseconds(0);
    // Rounded up: the handler never runs before this much time has passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

void TTimer::Fired()
{
    if (!FActive)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now < FDeadline) {
        // Fired early: wait out the rest, rounded up to a whole millisecond.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(FDeadline - now);
        // For example, 1500 µs left gives (1500 + 999) / 1000 = 2 ms.
        FTimer->start(static_cast<int>((left.count() + 999) / 1000));
        return;
    }
    // Cleared before the handler runs, so the handler can call Start and leave the timer active.
    FActive = false;
    if (FOnTimer)
        FOnTimer();
}

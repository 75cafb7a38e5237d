// Cooperative waits on the window's one wait timer.
//
// A wait starts the timer, then turns the message loop until one of its flags changes. A turn
// blocks until the next event, and the timer is the event that is sure to come, so a wait costs
// next to no CPU. Handlers run inside a turn and may begin a wait of their own; that inner wait
// takes over the one timer, so the outer wait's timer (or its expiry) is saved when the inner one
// starts and given back when it stops, and the outer wait still ends at its own time.

#include <QObject>

#include "platform/Application.h"
#include "platform/Timer.h"
#include "ui/Detect.h"

void TfrmDetect::ProcessMessages()
{
    ++FMessageDepth;
    struct Leave {
        TfrmDetect* w;
        ~Leave()
        {
            --w->FMessageDepth;
            // A handler that left a wait without stopping it (an exception) must not strand the
            // wait this turn belongs to.
            while (!w->FSavedWaits.empty() && w->FSavedWaits.back().Depth > w->FMessageDepth)
                w->RestoreOuterWait();
        }
    } leave{this};
    Application->ProcessMessages();
}

void TfrmDetect::StartWaitTimer(int ms)
{
    bool outerRunning = FWaitTimer != nullptr && FWaitTimerDepth < FMessageDepth;
    bool outerExpired = FTimerExpired && FMessageDepth > 0 &&
                        (FSavedWaits.empty() || FSavedWaits.back().Depth < FMessageDepth);
    if (outerRunning || outerExpired) {
        SavedWait saved{FMessageDepth, FTimerExpired && !outerRunning,
                        std::chrono::steady_clock::now() + FWaitTimerObject->Remaining(), FWaitTimerDepth};
        FSavedWaits.push_back(saved);
    }
    FTimerExpired = false;
    FWaitTimerObject->Stop();
    FWaitTimerObject->Start(ms);
    FWaitTimer = FWaitTimerObject.get();
    FWaitTimerDepth = FMessageDepth;
}

void TfrmDetect::StopWaitTimer()
{
    FTimerExpired = false;
    FWaitTimerObject->Stop();
    FWaitTimer = nullptr;
    if (!FSavedWaits.empty() && FSavedWaits.back().Depth == FMessageDepth)
        RestoreOuterWait();
}

void TfrmDetect::RestoreOuterWait()
{
    SavedWait saved = FSavedWaits.back();
    FSavedWaits.pop_back();
    FWaitTimerObject->Stop();
    FWaitTimer = nullptr;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(saved.Deadline - std::chrono::steady_clock::now());
    if (saved.Expired || left.count() <= 0) {
        FTimerExpired = true;
    } else {
        FTimerExpired = false;
        FWaitTimerObject->Start(static_cast<int>(left.count()));
        FWaitTimer = FWaitTimerObject.get();
        FWaitTimerDepth = saved.OwnerDepth;
    }
}

void TfrmDetect::WaitTimerFired(QObject*)
{
    FWaitTimer = nullptr;
    FTimerExpired = true;
}

void TfrmDetect::Delay(int ms)
{
    StartWaitTimer(ms);
    while (!FTimerExpired)
        ProcessMessages();
    StopWaitTimer();
}

bool TfrmDetect::DelayOrCancel(int ms)
{
    StartWaitTimer(ms);
    while (!FTimerExpired && !FCancelRequested)
        ProcessMessages();
    StopWaitTimer();
    return !FCancelRequested;
}

bool TfrmDetect::WaitForData(int ms)
{
    StartWaitTimer(ms);
    while (!FDataQuiet && !FTimerExpired && !FCancelRequested)
        ProcessMessages();
    StopWaitTimer();
    return FDataQuiet;
}

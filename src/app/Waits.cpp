// Cooperative waits on the window's one wait timer.
//
// A wait starts the timer, then turns the message loop until one of its flags changes. A turn
// blocks until the next event, and the timer is the event that is sure to come, so a wait costs
// next to no CPU. Handlers run inside a turn and may begin a wait of their own; that inner wait
// takes over the one timer, so the outer wait's timer (or its expiry) is saved when the inner one
// starts and given back when it stops, and the outer wait still ends at its own time.
//
// Ownership is told by depth: FMessageDepth counts the turns in progress, and the timer belongs
// to the code that started it at FWaitTimerDepth. A timer started at a lower depth than the
// current one belongs to a wait that is still turning further out.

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
            // A handler that left its wait without stopping it (an exception) must neither strand
            // the wait this turn belongs to nor leave a timer running for nobody.
            while (!w->FSavedWaits.empty() && w->FSavedWaits.back().Depth > w->FMessageDepth)
                w->RestoreOuterWait();
            if ((w->FWaitTimer != nullptr || w->FTimerExpired) && w->FWaitTimerDepth > w->FMessageDepth) {
                w->FWaitTimerObject->Stop();
                w->FWaitTimer = nullptr;
                w->FTimerExpired = false;
                w->FWaitTimerDepth = 0;
            }
        }
    } leave { this };
    Application->ProcessMessages();
}

void TfrmDetect::StartWaitTimer(int ms)
{
    bool outerActive = (FWaitTimer != nullptr || FTimerExpired) && FWaitTimerDepth < FMessageDepth;
    if (outerActive) {
        auto deadline = std::chrono::steady_clock::now() + FWaitTimerObject->Remaining();
        FSavedWaits.push_back({ FMessageDepth, FWaitTimer == nullptr, deadline, FWaitTimerDepth });
    }
    FTimerExpired = false;
    FWaitTimerObject->Stop();
    FWaitTimerObject->Start(ms);
    FWaitTimer = FWaitTimerObject.get();
    FWaitTimerDepth = FMessageDepth;
}

void TfrmDetect::StopWaitTimer()
{
    bool ownSave = !FSavedWaits.empty() && FSavedWaits.back().Depth == FMessageDepth;
    bool outerActive = (FWaitTimer != nullptr || FTimerExpired) && FWaitTimerDepth < FMessageDepth;
    // A stop from a handler that started no wait of its own would leave the wait that is turning
    // further out without an end: its timer is not this handler's to stop.
    if (!ownSave && outerActive)
        return;
    FTimerExpired = false;
    FWaitTimerObject->Stop();
    FWaitTimer = nullptr;
    FWaitTimerDepth = 0;
    if (ownSave)
        RestoreOuterWait();
}

void TfrmDetect::RestoreOuterWait()
{
    SavedWait saved = FSavedWaits.back();
    FSavedWaits.pop_back();
    FWaitTimerObject->Stop();
    FWaitTimer = nullptr;
    FWaitTimerDepth = saved.OwnerDepth;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(saved.Deadline - std::chrono::steady_clock::now());
    if (saved.Expired || left.count() <= 0) {
        FTimerExpired = true;
    } else {
        FTimerExpired = false;
        FWaitTimerObject->Start(static_cast<int>(left.count()));
        FWaitTimer = FWaitTimerObject.get();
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

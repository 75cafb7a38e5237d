// The detection handshake: RTS wake-up windows, up to three probe frames, and the frame matching
// on the receive ring that answers the phone's ready frame.

#include <cstring>

#include "detection/Frames.h"
#include "ui/Detect.h"

namespace {

constexpr int WakeWindowQuietMs = 250;
constexpr int WakeWindowBytes = 14;
constexpr int ProbeTries = 3;

int RingDistance(int from, int to) { return from <= to ? to - from : 256 - from + to; }

} // namespace

bool TfrmDetect::MatchFrame(const uint8_t* frame, int length)
{
    if (RxCount() < length)
        return false;
    int at = FRxRead;
    for (int i = 0; i < length; ++i) {
        if (FRxBuffer[at] != frame[i])
            return false;
        at = (at + 1) & 0xFF;
    }
    FRxRead = at;
    return true;
}

void TfrmDetect::HandleFrame()
{
    if (MatchFrame(ToggleFrame, FrameLength)) {
        if (FComPort)
            FComPort->SetRTS(!FComPort->RTS());
        return;
    }
    if (MatchFrame(ReadyFrame, FrameLength)) {
        if (!FComPort)
            return;
        FComPort->PutBlock(ConfirmFrame, FrameLength);
        // No time limit: only a cancel ends this wait before the frame has gone out.
        while (FComPort && FComPort->OutBuffUsed() != 0 && !FCancelRequested)
            ProcessMessages();
        FPhoneFound = true;
        return;
    }
    FRxRead = (FRxRead + 1) & 0xFF;
}

void TfrmDetect::ProcessFrames()
{
    while (!FPhoneFound && RxCount() >= FrameLength)
        HandleFrame();
}

void TfrmDetect::WakePhone()
{
    bool savedCancel = FCancelRequested;
    FCancelRequested = false;
    FRxMark = FRxRead;
    while (!FCancelRequested && FComPort) {
        FComPort->SetRTS(!FComPort->RTS());
        StartQuietTimer(WakeWindowQuietMs);
        int counted = 0;
        do {
            ProcessMessages();
            if (FComPort && MatchFrame(ReadyFrame, FrameLength)) {
                FComPort->PutBlock(ConfirmFrame, FrameLength);
                while (FComPort && FComPort->OutBuffUsed() != 0 && !FCancelRequested)
                    ProcessMessages();
            }
            counted = RingDistance(FRxMark, FRxWrite);
        } while (!FDataQuiet && !FCancelRequested && counted < WakeWindowBytes);
        if (counted < WakeWindowBytes)
            break;
        // The phone is still sending: what the frame processing consumed in this window is
        // counted again from here, and the next window starts at the write index.
        FRxRead = FRxMark;
        FRxMark = FRxWrite;
    }
    FRxRead = FRxWrite;
    if (!FCancelRequested)
        FCancelRequested = savedCancel;
}

bool TfrmDetect::ProbePort(int n)
{
    FCancelRequested = false;
    FPhoneFound = false;
    ComposeMessageNumber(msgCheckingPort, n);
    SetStatus(FMessage);
    std::memset(FRxBuffer, 0xAA, sizeof FRxBuffer);

    CreateComPort();
    ConfigureComPort(n, 115200, 8, TParity::pNone, 1);
    if (!OpenComPort() || FCancelRequested) {
        ReleaseComPort();
        return false;
    }

    WakePhone();

    for (int tries = 0; tries < ProbeTries; ++tries) {
        if (FPhoneFound || FCancelRequested || !FComPort)
            break;
        WaitForData(5000);
        if (FCancelRequested || !FComPort)
            break;
        StartWaitTimer(2000);
        FComPort->PutBlock(ProbeFrame, FrameLength);
        while (!FPhoneFound && !FTimerExpired && !FCancelRequested)
            ProcessMessages();
        StopWaitTimer();
    }

    if (FPhoneFound) {
        DelayOrCancel(500);
        ComposeMessageTextNumber(msgDetectedOnPort, FDeviceName, n);
    } else if (FCancelRequested) {
        ComposeMessageNumber(msgCancelledChecking, n);
    } else {
        CopyMessage(msgPhoneNotFound);
    }
    SetStatus(FMessage);
    WaitForData(2000);
    ReleaseComPort();
    return FPhoneFound;
}

// The serial link: one port at a time, opened at the line settings the handshake asks for, its
// received bytes moved into the 256-byte receive ring, and the quiet timer that tells the
// handshake when the line has been silent for a while.

#include <string>

#include "platform/Application.h"
#include "platform/Timer.h"
#include "ui/Detect.h"

namespace {

// Releases in progress. A release whose close fails shows the error and releases again; that
// inner release may fail the same way once more. The third level disposes of the component
// without another close, so the repetition ends.
int ReleaseDepth = 0;
constexpr int ReleaseClosingLimit = 2;

std::string SerialErrorText(int port, const EAPDException& e) { return "COM" + std::to_string(port) + ": " + e.what(); }

} // namespace

bool TfrmDetect::CreateComPort()
{
    if (!FComPort && Application->ComPortFactory)
        FComPort = Application->ComPortFactory();
    if (!FComPort)
        return false;
    FComPort->AutoOpen = false;
    FComPort->TapiMode = TTapiMode::tmNone;
    FComPort->OnTriggerAvail = [this](TApdComPort* sender, uint16_t count) {
        Application->Dispatch([&] { ComPortTriggerAvail(sender, count); });
    };
    return true;
}

bool TfrmDetect::ConfigureComPort(int port, int baud, int16_t dataBits, TParity parity, int16_t stopBits)
{
    if (!FComPort)
        return false;
    FComPort->ComNumber = port;
    FComPort->Baud = baud;
    FComPort->DataBits = dataBits;
    FComPort->Parity = parity;
    FComPort->StopBits = stopBits;
    return true;
}

bool TfrmDetect::OpenComPort()
{
    if (!FComPort)
        return false;
    if (FComPort->Open())
        return true;
    int port = FComPort->ComNumber;
    if (!PortNumberExists(port))
        return false;
    try {
        FComPort->SetOpen(true);
        StartWaitTimer(2000);
        while (FComPort && !FComPort->Open() && !FTimerExpired)
            ProcessMessages();
    } catch (const EAPDException& e) {
        SetStatus(SerialErrorText(port, e));
        ReleaseComPort();
        return false;
    }
    if (!FComPort || !FComPort->Open()) {
        // Still not open after its time: the caller releases the component.
        StopWaitTimer();
        return false;
    }
    FComPort->FlushInBuffer();
    StopWaitTimer();
    if (FLogEnabled) {
        FComPort->LogSize = 4096;
        FComPort->LogName = FLogFileName.substr(0, 255);
        FComPort->SetLogging(TTraceLogState::tlOn);
    }
    if (FTraceEnabled) {
        FComPort->TraceSize = 4096;
        FComPort->TraceName = FTraceFileName.substr(0, 255);
        FComPort->SetTracing(TTraceLogState::tlOn);
    }
    WaitForData(2000);
    return FComPort && FComPort->Open();
}

bool TfrmDetect::CloseComPort()
{
    if (!FComPort)
        return true;
    int port = FComPort->ComNumber;
    if (FLogEnabled || FTraceEnabled) {
        StartWaitTimer(8000);
        if (FLogEnabled)
            FComPort->SetLogging(TTraceLogState::tlAppend);
        if (FTraceEnabled)
            FComPort->SetTracing(TTraceLogState::tlAppend);
        while (FComPort && FComPort->Logging() != TTraceLogState::tlOff &&
               FComPort->Tracing() != TTraceLogState::tlOff && !FTimerExpired)
            ProcessMessages();
        if (!FComPort)
            return true;
    }
    try {
        FComPort->SetOpen(false);
        StartWaitTimer(2000);
        while (FComPort && FComPort->Open() && !FTimerExpired)
            ProcessMessages();
    } catch (const EAPDException& e) {
        SetStatus(SerialErrorText(port, e));
        ReleaseComPort();
        return false;
    }
    StopWaitTimer();
    return !FComPort || !FComPort->Open();
}

void TfrmDetect::ReleaseComPort()
{
    ++ReleaseDepth;
    struct Leave {
        ~Leave() { --ReleaseDepth; }
    } leave;
    if (ReleaseDepth <= ReleaseClosingLimit) {
        try {
            CloseComPort();
        } catch (...) {
            // Errors that the close does not handle itself (writing the log or trace) still
            // leave the link without a component. During teardown nobody is left to pass them
            // to, so they are shown here.
            FComPort.reset();
            if (!FDestroyed)
                throw;
            try {
                throw;
            } catch (const std::exception& e) {
                Application->ShowException(e);
            }
        }
    }
    FComPort.reset();
    Delay(1000);
}

void TfrmDetect::StartQuietTimer(int ms)
{
    FDataQuiet = false;
    FQuietTimerObject->Stop();
    FQuietTimerObject->Start(ms);
    FQuietTimer = FQuietTimerObject.get();
}

void TfrmDetect::QuietTimerFired(QObject*)
{
    FQuietTimer = nullptr;
    FDataQuiet = true;
}

void TfrmDetect::ComPortTriggerAvail(TApdComPort*, uint16_t count)
{
    if (FCancelRequested)
        return;
    if (count == 0 || !FComPort)
        return;
    bool stored = false;
    for (int i = 0; i < count; ++i) {
        if (!FComPort || !FComPort->CharReady())
            break;
        uint8_t c;
        try {
            c = FComPort->GetChar();
        } catch (const EAPDException&) {
            return;
        }
        FRxBuffer[FRxWrite] = c;
        FRxWrite = (FRxWrite + 1) & 0xFF;
        if (FRxWrite == FRxRead)
            FRxRead = (FRxRead + 1) & 0xFF;  // full: the oldest unread byte is dropped
        stored = true;
    }
    if (stored)
        StartQuietTimer(250);
    ProcessFrames();
}

int TfrmDetect::RxCount() const { return FRxRead <= FRxWrite ? FRxWrite - FRxRead : 256 - FRxRead + FRxWrite; }

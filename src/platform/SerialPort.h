#pragma once
// The serial port component: one COM port, its line settings, RTS, a 4096-byte output buffer,
// the data-available notification on the user-interface thread, and an optional in-memory log
// and trace that are appended to their files when recording is switched to tlAppend.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Exceptions.h"

enum class TParity { pNone, pOdd, pEven, pMark, pSpace };
enum class TTapiMode { tmNone, tmAuto, tmOn, tmOff };
enum class TTraceLogState { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };

class TApdComPort {
public:
    virtual ~TApdComPort() = default;  // an open component closes its port when disposed of

    // Settings, applied when the port is opened.
    bool AutoOpen = false;
    TTapiMode TapiMode = TTapiMode::tmNone;
    int ComNumber = 0;
    int Baud = 19200;
    int16_t DataBits = 8;
    TParity Parity = TParity::pNone;
    int16_t StopBits = 1;

    // Raised from the event loop when received bytes wait in the input buffer; count is their
    // number, including bytes that an earlier call left unread.
    std::function<void(TApdComPort* sender, uint16_t count)> OnTriggerAvail;

    // Opening and closing complete before they return; failures raise EAPDException.
    virtual void SetOpen(bool open) = 0;
    virtual bool Open() const = 0;

    virtual void FlushInBuffer() = 0;
    virtual bool CharReady() = 0;
    virtual uint8_t GetChar() = 0;                          // raises EAPDException
    virtual void PutBlock(const uint8_t* data, int size) = 0; // raises when the buffer has no room
    virtual int OutBuffUsed() = 0;                           // 0 once everything has gone out
    virtual bool RTS() const = 0;
    virtual void SetRTS(bool on) = 0;

    // Log (port events) and trace (every character with its direction).
    int LogSize = 4096;
    int TraceSize = 4096;
    std::string LogName;
    std::string TraceName;
    virtual void SetLogging(TTraceLogState state) = 0;   // tlAppend writes the file; may raise
    virtual TTraceLogState Logging() const = 0;
    virtual void SetTracing(TTraceLogState state) = 0;
    virtual TTraceLogState Tracing() const = 0;
};

// The component for real devices: COMn is the device that the port map names (see Paths.h).
std::unique_ptr<TApdComPort> CreateDeviceComPort();

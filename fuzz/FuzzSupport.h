#pragma once
// What the fuzz targets share: the invariant check, and the window's surroundings (a
// QApplication on the offscreen platform, the application object, a port double, message boxes
// that end the run) for the targets that drive TfrmDetect.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/SerialPort.h"
#include "ui/Detect.h"

// A broken invariant is a finding: libFuzzer saves the input that led to the abort.
#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "\nInvariant broken at %s:%d: %s\n", __FILE__, __LINE__, what);                       \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Nothing in a fuzz target may show a box: one would mean an exception escaped a handler.
class AbortingBoxes : public MessageBoxService {
public:
    BoxResult Show(QWidget*, const std::string& text, const std::string&, BoxButtons, BoxIcon) override
    {
        std::fprintf(stderr, "\nUnexpected message box: %s\n", text.c_str());
        std::abort();
    }
};

// An open port that takes every block at once and keeps the RTS line it is given.
class FuzzComPort : public TApdComPort {
public:
    void SetOpen(bool open) override { FOpen = open; }
    bool Open() const override { return FOpen; }
    void FlushInBuffer() override { }
    bool CharReady() override { return false; }
    uint8_t GetChar() override { throw EAPDException("no data"); }
    void PutBlock(const uint8_t*, int size) override { Sent += size; }
    int OutBuffUsed() override { return 0; }
    bool RTS() const override { return FRts; }
    void SetRTS(bool on) override
    {
        if (on != FRts)
            ++RtsChanges;
        FRts = on;
    }
    void SetLogging(TTraceLogState state) override { FLog = state; }
    TTraceLogState Logging() const override { return FLog; }
    void SetTracing(TTraceLogState state) override { FTrace = state; }
    TTraceLogState Tracing() const override { return FTrace; }

    int Sent = 0;
    int RtsChanges = 0;

private:
    bool FOpen = true;
    bool FRts = true;
    TTraceLogState FLog = TTraceLogState::tlOff;
    TTraceLogState FTrace = TTraceLogState::tlOff;
};

// The process-wide surroundings of one window, made once in LLVMFuzzerInitialize and kept for the
// whole run (the window is too costly to build per input).
inline TfrmDetect& FuzzWindow()
{
    static TfrmDetect* window = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A private, empty prefix: nothing the window might look up touches the real machine.
        static char prefix[] = "/tmp/kelvara-fuzz-XXXXXX";
        if (!::mkdtemp(prefix))
            std::abort();
        std::atexit([] { ::rmdir(prefix); });
        ::setenv("KELVARA_PREFIX", prefix, 1);
        static int argc = 1;
        static char name[] = "kelvara-fuzz";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);
        auto* app = new TApplication();
        app->Boxes = new AbortingBoxes();
        app->ExeName = std::string(prefix) + "/kelvara-setup.run";
        app->CommandLine = app->ExeName;
        app->ComPortFactory = [] { return std::unique_ptr<TApdComPort>(new FuzzComPort()); };
        return new TfrmDetect();
    }();
    return *window;
}

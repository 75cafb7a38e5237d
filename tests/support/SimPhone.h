#pragma once
// An in-process phone on the far side of a simulated cable, behind the serial port component's
// interface. A test scripts the phone's reactions (to the blocks the PC sends, to RTS changes,
// to the port being opened) and reads back what the phone saw, with times.
//
// The phone outlives the port components the window creates and disposes of: the cable's factory
// makes a component for any COM number, and a component opened on a number that has a phone
// attached talks to that phone. Received bytes reach the component's data-available
// notification through the event loop (posted), never inside another notification.

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

class SimComPort;

class SimPhone {
public:
    SimPhone();
    ~SimPhone();

    // Reactions; all optional. They run from the event loop, after the PC's action.
    std::function<void(SimPhone&, const std::vector<uint8_t>& block)> OnBlock;
    std::function<void(SimPhone&, bool rts)> OnRts;
    std::function<void(SimPhone&)> OnOpen;

    // Bytes reach the PC's port after the given time (0: at the next turn of the event loop).
    void Send(const std::vector<uint8_t>& bytes, int afterMs = 0);
    // A burst every everyMs milliseconds while the port is open, until StopStreaming.
    void StartStreaming(int bytesPerBurst, int everyMs);
    void StopStreaming();
    // The cable is pulled: the open port's next operation raises.
    void Vanish();

    // What the phone saw.
    struct Event {
        enum Kind { Open, Close, Rts, Block } What;
        double Ms;  // since the phone was made
        bool RtsOn = false;
        std::vector<uint8_t> Data;
    };
    std::vector<Event> Events;
    int Count(Event::Kind kind) const;
    std::vector<double> BlockTimes(const uint8_t* frame) const;  // blocks equal to the frame
    int RtsChanges() const { return Count(Event::Rts); }
    bool RtsNow() const;

    double Now() const;
    SimComPort* Port = nullptr;  // the attached open port, if any

private:
    friend class SimComPort;
    void Record(Event e);
    QObject FContext;
    std::unique_ptr<class QTimer> FStream;
    int FStreamBytes = 0;
    unsigned FNoise = 0;
    std::chrono::steady_clock::time_point FStart;
};

// The cable: which phone sits on which COM number.
class SimCable {
public:
    std::map<int, SimPhone*> Phones;
    std::function<std::unique_ptr<TApdComPort>()> Factory();
};

class SimComPort final : public TApdComPort {
public:
    explicit SimComPort(SimCable* cable) : FCable(cable) {}
    ~SimComPort() override;

    void SetOpen(bool open) override;
    bool Open() const override { return FOpen; }
    void FlushInBuffer() override;
    bool CharReady() override;
    uint8_t GetChar() override;
    void PutBlock(const uint8_t* data, int size) override;
    int OutBuffUsed() override;
    bool RTS() const override { return FRts; }
    void SetRTS(bool on) override;
    void SetLogging(TTraceLogState state) override;
    TTraceLogState Logging() const override { return FLogging; }
    void SetTracing(TTraceLogState state) override;
    TTraceLogState Tracing() const override { return FTracing; }

    void Receive(const std::vector<uint8_t>& bytes);  // from the phone
    void Detach();                                    // the phone is gone; the port stays
    bool Vanished = false;
    int Notifications = 0;

private:
    void RaiseIfVanished() const;
    void PostDelivery();
    void Deliver();
    void WriteRecording(const std::string& name, const char* what);

    SimCable* FCable;
    SimPhone* FPhone = nullptr;
    QObject FContext;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    bool FOpen = false;
    bool FRts = true;
    std::vector<uint8_t> FIn;
    int FOutUsed = 0;
    bool FDelivering = false, FPosted = false, FArrived = false;
    TTraceLogState FLogging = TTraceLogState::tlOff;
    TTraceLogState FTracing = TTraceLogState::tlOff;
    std::string FRecording;
};

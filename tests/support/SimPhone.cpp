/*
 * Simulates the far end of a serial cable in memory. Opening a SimComPort attaches it to the
 * SimPhone registered on the cable under its COM number. From then on, the PC's opens, closes, RTS
 * changes and written blocks are stamped as phone Events and handed to the phone's reactions
 * through zero- or one-millisecond timers. Bytes the phone sends collect in FIn, and the
 * data-available callback is posted rather than called directly. The shared FAlive flag lets
 * posted lambdas tell when the port has since been destroyed.
 */
#include "support/SimPhone.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <fstream>

SimPhone::SimPhone() : FStart(std::chrono::steady_clock::now()) {}

SimPhone::~SimPhone()
{
    if (Port)
        Port->Detach();
}

double SimPhone::Now() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStart).count();
}

void SimPhone::Record(Event e)
{
    e.Ms = Now();
    Events.push_back(std::move(e));
}

int SimPhone::Count(Event::Kind kind) const
{
    return static_cast<int>(std::count_if(Events.begin(), Events.end(), [&](const Event& e) { return e.What == kind; }));
}

std::vector<double> SimPhone::BlockTimes(const uint8_t* frame) const
{
    std::vector<double> times;
    // Only blocks of exactly seven bytes can match; blocks of any other length are skipped.
    for (const Event& e : Events)
        if (e.What == Event::Block && e.Data.size() == 7 && std::memcmp(e.Data.data(), frame, 7) == 0)
            times.push_back(e.Ms);
    return times;
}

bool SimPhone::RtsNow() const { return Port ? Port->RTS() : false; }

void SimPhone::Send(const std::vector<uint8_t>& bytes, int afterMs)
{
    // The port is looked up when the timer fires. Bytes sent while no port is attached are
    // dropped, and the timer goes with the phone's FContext.
    QTimer::singleShot(afterMs, &FContext, [this, bytes] {
        if (Port)
            Port->Receive(bytes);
    });
}

void SimPhone::StartStreaming(int bytesPerBurst, int everyMs)
{
    FStreamBytes = bytesPerBurst;
    FStream = std::make_unique<QTimer>();
    FStream->setInterval(everyMs);
    QObject::connect(FStream.get(), &QTimer::timeout, &FContext, [this] {
        std::vector<uint8_t> burst(FStreamBytes);
        // The bytes are digits that keep cycling across bursts. For example, a 4-byte burst after
        // 8 earlier bytes gives 0x38 0x39 0x30 0x31.
        for (uint8_t& b : burst)
            b = static_cast<uint8_t>(0x30 + (FNoise++ % 10));
        if (Port)
            Port->Receive(burst);
    });
    FStream->start();
}

void SimPhone::StopStreaming() { FStream.reset(); }

void SimPhone::Vanish()
{
    StopStreaming();
    // The flag makes the port's next checked operation raise and makes Receive drop bytes.
    if (Port)
        Port->Vanished = true;
}

std::function<std::unique_ptr<TApdComPort>()> SimCable::Factory()
{
    return [this] { return std::make_unique<SimComPort>(this); };
}

void SimComPort::Detach() { FPhone = nullptr; }

SimComPort::~SimComPort()
{
    *FAlive = false;
    // The Close event is recorded only if the phone is still attached to this port and not to a
    // newer one.
    if (FPhone && FPhone->Port == this) {
        FPhone->Record({SimPhone::Event::Close, 0});
        FPhone->Port = nullptr;
    }
}

void SimComPort::RaiseIfVanished() const
{
    if (Vanished)
        throw EAPDException("The device COM" + std::to_string(ComNumber) + " has gone away");
}

void SimComPort::SetOpen(bool open)
{
    // Opening an open port, or closing a closed one, does nothing.
    if (open == FOpen)
        return;
    if (open) {
        auto it = FCable->Phones.find(ComNumber);
        if (it == FCable->Phones.end())
            throw EAPDException("The device COM" + std::to_string(ComNumber) + " does not exist");
        FPhone = it->second;
        FPhone->Port = this;
        FOpen = true;
        FRts = true;
        FPhone->Record({SimPhone::Event::Open, 0});
        if (FPhone->OnOpen) {
            SimPhone* phone = FPhone;
            // OnOpen is posted, so the reaction runs after SetOpen has returned to the caller.
            QTimer::singleShot(0, &FContext, [phone] { phone->OnOpen(*phone); });
        }
        return;
    }
    // A vanished port is still fully reset and detached before the close raises.
    bool vanished = Vanished;
    FOpen = false;
    FIn.clear();
    FOutUsed = 0;
    Vanished = false;
    if (FPhone) {
        FPhone->Record({SimPhone::Event::Close, 0});
        FPhone->Port = nullptr;
        FPhone = nullptr;
    }
    if (vanished)
        throw EAPDException("The device COM" + std::to_string(ComNumber) + " has gone away");
}

void SimComPort::FlushInBuffer()
{
    RaiseIfVanished();
    FIn.clear();
}

bool SimComPort::CharReady() { return !FIn.empty(); }

uint8_t SimComPort::GetChar()
{
    // Bytes already buffered stay readable after a vanish; an empty buffer raises the vanish error
    // first.
    if (FIn.empty()) {
        RaiseIfVanished();
        throw EAPDException("no character");
    }
    uint8_t c = FIn.front();
    FIn.erase(FIn.begin());
    return c;
}

void SimComPort::PutBlock(const uint8_t* data, int size)
{
    RaiseIfVanished();
    if (!FOpen)
        throw EAPDException("not open");
    // The output buffer holds at most 4096 bytes until the timer empties it. For example, two
    // 3000-byte blocks written within the same millisecond make the second one throw.
    if (FOutUsed + size > 4096)
        throw EAPDException("output buffer full");
    std::vector<uint8_t> block(data, data + size);
    FOutUsed += size;
    if (FTracing == TTraceLogState::tlOn)
        FRecording += "Tx " + std::to_string(size) + "\n";
    // The bytes leave the buffer shortly afterwards; that is the event an output wait turns on.
    std::weak_ptr<bool> alive = FAlive;
    // The one-millisecond delay makes OutBuffUsed stay non-zero for a moment, which is the change
    // an output wait watches for.
    QTimer::singleShot(1, &FContext, [this, alive, block] {
        if (alive.expired())
            return;
        FOutUsed = 0;
        if (FPhone) {
            FPhone->Record({SimPhone::Event::Block, 0, false, block});
            if (FPhone->OnBlock)
                FPhone->OnBlock(*FPhone, block);
        }
    });
}

int SimComPort::OutBuffUsed()
{
    RaiseIfVanished();
    return FOutUsed;
}

void SimComPort::SetRTS(bool on)
{
    RaiseIfVanished();
    FRts = on;
    if (FPhone) {
        FPhone->Record({SimPhone::Event::Rts, 0, on});
        if (FPhone->OnRts) {
            SimPhone* phone = FPhone;
            QTimer::singleShot(0, &FContext, [phone, on] { phone->OnRts(*phone, on); });
        }
    }
}

void SimComPort::Receive(const std::vector<uint8_t>& bytes)
{
    // Bytes reaching a closed or vanished port are discarded, not queued.
    if (!FOpen || Vanished)
        return;
    FIn.insert(FIn.end(), bytes.begin(), bytes.end());
    if (FTracing == TTraceLogState::tlOn)
        FRecording += "Rx " + std::to_string(bytes.size()) + "\n";
    // A Receive during the callback only sets FArrived, so no notification nests inside another.
    // Deliver reposts once the callback returns.
    if (FDelivering)
        FArrived = true;
    else
        PostDelivery();
}

void SimComPort::PostDelivery()
{
    // Several Receives before the loop turns collapse into a single posted delivery.
    if (FPosted)
        return;
    FPosted = true;
    std::weak_ptr<bool> alive = FAlive;
    QTimer::singleShot(0, &FContext, [this, alive] {
        if (!alive.expired())
            Deliver();
    });
}

void SimComPort::Deliver()
{
    FPosted = false;
    if (FIn.empty() || !OnTriggerAvail || !FOpen)
        return;
    std::shared_ptr<bool> alive = FAlive;
    FDelivering = true;
    FArrived = false;
    ++Notifications;
    OnTriggerAvail(this, static_cast<uint16_t>(std::min<size_t>(FIn.size(), 0xFFFF)));
    // The callback may destroy the port. The local copy keeps the flag readable, and false means
    // no member may be touched.
    if (!*alive)
        return;
    FDelivering = false;
    if (FArrived && !FIn.empty())
        PostDelivery();
}

void SimComPort::WriteRecording(const std::string& name, const char* what)
{
    std::ofstream out(name, std::ios::app);
    out << "sim " << what << " COM" << ComNumber << "\n" << FRecording;
    if (!out)
        throw EAPDException("Cannot write " + name);
}

void SimComPort::SetLogging(TTraceLogState state)
{
    // tlAppend appends the recording under a header and switches off. Logging leaves FRecording
    // intact; tracing clears it.
    if (state == TTraceLogState::tlAppend) {
        if (FLogging != TTraceLogState::tlOff)
            WriteRecording(LogName, "log");
        FLogging = TTraceLogState::tlOff;
        return;
    }
    FLogging = state;
}

void SimComPort::SetTracing(TTraceLogState state)
{
    if (state == TTraceLogState::tlAppend) {
        if (FTracing != TTraceLogState::tlOff)
            WriteRecording(TraceName, "trace");
        FTracing = TTraceLogState::tlOff;
        FRecording.clear();
        return;
    }
    FTracing = state;
}

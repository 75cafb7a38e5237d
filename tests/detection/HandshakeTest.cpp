// The detection handshake against the in-process phone.

#include "detection/DetectionFixture.h"
#include "detection/Frames.h"

namespace {

class HandshakeTest : public DetectionTest {};

// Joins byte vectors in order, for streams that mix stray bytes with pieces of frames.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(HandshakeTest, FrameMatchingOnReceivedBytes)
{
    struct Chunk {
        std::vector<uint8_t> Bytes;
        // AfterMs is the delay passed to the phone's Send for this piece.
        int AfterMs;
    };
    struct Case {
        const char* Name;
        std::vector<Chunk> Chunks;
        // Each toggle frame received before the ready frame inverts RTS once.
        int RtsInversions;
    };
    const std::vector<Case> cases = {
        {"ready frame split 3+4", {{Bytes(ReadyFrame, 0, 3), 0}, {Bytes(ReadyFrame, 3, 7), 60}}, 0},
        {"five stray bytes before the ready frame", {{Concat({{1, 0x7E, 0x4B, 0x7E, 9}, Bytes(ReadyFrame)}), 0}}, 0},
        {"six bytes wait for the seventh", {{Bytes(ReadyFrame, 0, 6), 0}, {Bytes(ReadyFrame, 6, 7), 60}}, 0},
        {"two toggle frames invert RTS twice", {{Concat({Bytes(ToggleFrame), Bytes(ToggleFrame)}), 0}, {Bytes(ReadyFrame), 60}}, 2},
        {"toggle frame split around a stray byte", {{Concat({{0x55}, Bytes(ToggleFrame, 0, 2)}), 0}, {Concat({Bytes(ToggleFrame, 2, 7), Bytes(ReadyFrame)}), 60}}, 1},
    };
    SimPhone phone;
    Attach(1, phone);
    OpenSim(1);
    TfrmDetect& w = Window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Before each case: the found flag is cleared, and the ring is emptied by moving the read
        // index onto the write index.
        w.FPhoneFound = false;
        w.FRxRead = w.FRxWrite;
        w.FComPort->SetRTS(true);
        // A predicate that never holds makes PumpUntil simply run the event loop for the given
        // milliseconds, so RTS settles before the phone's log is cleared.
        PumpUntil([] { return false; }, 5);
        phone.Events.clear();
        int total = 0;
        for (const Chunk& chunk : c.Chunks) {
            phone.Send(chunk.Bytes, chunk.AfterMs);
            total += static_cast<int>(chunk.Bytes.size());
        }
        // Only cases sent in more than one piece can be checked midway.
        if (c.Chunks.size() > 1) {
            // Until the last part arrives the frame is incomplete and nothing answers it.
            PumpUntil([] { return false; }, 30);
            EXPECT_FALSE(w.FPhoneFound);
            EXPECT_TRUE(phone.BlockTimes(ConfirmFrame).empty());
        }
        ASSERT_TRUE(PumpUntil([&] { return w.FPhoneFound; }, 2000));
        // The extra 20 ms gives any second confirm frame time to arrive, so the count of one is
        // meaningful.
        PumpUntil([] { return false; }, 20);
        EXPECT_EQ(phone.BlockTimes(ConfirmFrame).size(), 1u) << "answered once";
        EXPECT_EQ(phone.RtsChanges(), c.RtsInversions);
        // RTS started high, and an even number of inversions leaves it high. Example: two toggle
        // frames, two inversions, RTS high again.
        EXPECT_EQ(w.FComPort->RTS(), c.RtsInversions % 2 == 0);
        // Frames and stray bytes alike are consumed, leaving the ring empty.
        EXPECT_EQ(w.RxCount(), 0);
    }
}

TEST_F(HandshakeTest, WakeUpWindows)
{
    struct Case {
        const char* Name;
        bool CancelBefore;
        std::function<void(SimPhone&, TfrmDetect&)> Script;
        // Bounds on RTS inversions during WakePhone. The streaming case accepts 4 or 5.
        int MinInversions, MaxInversions;
        bool FoundDuringWake;
        // The cancel flag expected after WakePhone. A cancel pending on entry must be set again on
        // exit.
        bool CancelAfter;
    };
    const std::vector<Case> cases = {
        {"silent line: one window, RTS inverted once", false, nullptr, 1, 1, false, false},
        {"a pending cancel is put back", true, nullptr, 1, 1, false, true},
        {"toggle frame in the window inverts RTS again", false,
         [](SimPhone& p, TfrmDetect&) {
             // Sends a toggle only on the first inversion, so exactly one more inversion follows.
             p.OnRts = [](SimPhone& ph, bool) {
                 if (ph.RtsChanges() == 1)
                     ph.Send(Bytes(ToggleFrame));
             };
         },
         2, 2, false, false},
        {"ready frame in the window is answered and found", false,
         [](SimPhone& p, TfrmDetect&) { p.OnRts = [](SimPhone& ph, bool) { ph.Send(Bytes(ReadyFrame)); }; }, 1, 1,
         true, false},
        {"a streaming device keeps the windows going until Cancel", false,
         [](SimPhone& p, TfrmDetect& w) {
             // Bytes arrive every 20 ms, so no window ends by silence. The fourth RTS change
             // presses Cancel.
             p.StartStreaming(20, 20);
             p.OnRts = [&w](SimPhone& ph, bool) {
                 if (ph.RtsChanges() == 4)
                     w.btnCancelClick(nullptr);
             };
         },
         4, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SimPhone phone;
        Attach(1, phone);
        OpenSim(1);
        TfrmDetect& w = Window();
        w.FPhoneFound = false;
        w.FCancelRequested = c.CancelBefore;
        if (c.Script)
            c.Script(phone, w);
        QElapsedTimer t;
        t.start();
        w.WakePhone();
        // Streaming stops as soon as WakePhone returns, so the pumping that follows sees no new
        // bytes.
        phone.StopStreaming();
        PumpUntil([] { return false; }, 20);
        EXPECT_GE(phone.RtsChanges(), c.MinInversions);
        EXPECT_LE(phone.RtsChanges(), c.MaxInversions);
        EXPECT_EQ(w.FPhoneFound, c.FoundDuringWake);
        EXPECT_EQ(phone.BlockTimes(ConfirmFrame).size(), c.FoundDuringWake ? 1u : 0u);
        EXPECT_EQ(w.FCancelRequested, c.CancelAfter);
        EXPECT_EQ(w.FRxRead, w.FRxWrite) << "the wake-up discards what is unread";
        // Only single-window cases check the 250 ms lower bound on the elapsed time.
        if (c.MaxInversions == 1)
            EXPECT_GE(t.elapsed(), 250) << "a window ends after 250 ms without bytes";
        // The component is dropped directly before the next case opens a new one.
        w.FComPort.reset();
        w.FCancelRequested = false;
    }
}

// Whole probes: open, wake-up, tries, result text, release.
class ProbeTest : public HandshakeTest {
protected:
    struct Outcome {
        // StatusAtOpen is the status text when the phone sees the port open. Probes holds the
        // times at which each probe frame arrived.
        bool Found;
        std::string StatusAtOpen;
        std::vector<double> Probes;
    };
    Outcome Probe(SimPhone& phone, int n = 1)
    {
        Outcome o{};
        // Wraps any OnOpen a case already installed, so both the status snapshot and the case's
        // own action run.
        auto onOpen = phone.OnOpen;
        phone.OnOpen = [&](SimPhone& p) {
            o.StatusAtOpen = Status();
            if (onOpen)
                onOpen(p);
        };
        o.Found = Window().ProbePort(n);
        o.Probes = phone.BlockTimes(ProbeFrame);
        return o;
    }
};

TEST_F(ProbeTest, SilentPortIsProbedThreeTimesTwoSecondsApart)
{
    SimPhone phone;
    Attach(2, phone);
    ASSERT_TRUE(PortsUsable(2));
    Outcome o = Probe(phone, 2);
    EXPECT_FALSE(o.Found);
    EXPECT_EQ(o.StatusAtOpen, Number(msgCheckingPort, 2));
    EXPECT_EQ(Status(), Plain(msgPhoneNotFound));
    // Exactly one wake-up window, with one RTS inversion, comes before the three probes.
    EXPECT_EQ(phone.RtsChanges(), 1);
    ASSERT_EQ(o.Probes.size(), 3u);
    for (int i = 1; i < 3; ++i) {
        // Probes are 2000 ms apart, allowing 10 ms early and up to 500 ms late.
        EXPECT_GE(o.Probes[i] - o.Probes[i - 1], 1990);
        EXPECT_LT(o.Probes[i] - o.Probes[i - 1], 2500);
    }
    EXPECT_EQ(Window().FComPort, nullptr) << "released";
}

TEST_F(ProbeTest, OutcomesOfOneProbe)
{
    struct Case {
        const char* Name;
        std::function<void(SimPhone&, TfrmDetect&)> Script;
        bool Found;
        size_t Probes;
        int StatusId;
    };
    const std::vector<Case> cases = {
        {"answers the probe frame after stray bytes and a toggle, split",
         [](SimPhone& p, TfrmDetect&) {
             p.OnBlock = [](SimPhone& ph, const std::vector<uint8_t>& b) {
                 if (b == Bytes(ProbeFrame)) {
                     // The reply mixes two stray bytes, a toggle and half a ready frame. The rest
                     // follows 40 ms later, and a single probe frame must still be enough.
                     ph.Send(Concat({{0x11, 0x22}, Bytes(ToggleFrame), Bytes(ReadyFrame, 0, 3)}));
                     ph.Send(Bytes(ReadyFrame, 3, 7), 40);
                 }
             };
         },
         true, 1, msgDetectedOnPort},
        {"answers during the wake-up, no probe frame needed",
         [](SimPhone& p, TfrmDetect&) {
             p.OnRts = [](SimPhone& ph, bool) { ph.Send(Bytes(ReadyFrame)); };
         },
         true, 0, msgDetectedOnPort},
        {"cancel during the first try sends no second probe frame",
         [](SimPhone& p, TfrmDetect& w) {
             // Cancel in the first probe's handler: the status reports the check as cancelled, and
             // no second probe frame goes out.
             p.OnBlock = [&w](SimPhone&, const std::vector<uint8_t>&) { w.btnCancelClick(nullptr); };
         },
         false, 1, msgCancelledChecking},
        {"a streaming device is cancelled in the wake-up",
         [](SimPhone& p, TfrmDetect& w) {
             p.OnOpen = [](SimPhone& ph) { ph.StartStreaming(20, 20); };
             p.OnRts = [&w](SimPhone& ph, bool) {
                 // Cancel on the third RTS change, still inside the wake-up, so no probe frame is
                 // ever sent.
                 if (ph.RtsChanges() == 3)
                     w.btnCancelClick(nullptr);
             };
         },
         false, 0, msgCancelledChecking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SimPhone phone;
        Attach(1, phone);
        ASSERT_TRUE(PortsUsable(1));
        // The script runs before Probe, so Probe's OnOpen wrapper chains onto any OnOpen the
        // script set.
        c.Script(phone, Window());
        Outcome o = Probe(phone);
        phone.StopStreaming();
        EXPECT_EQ(o.Found, c.Found);
        EXPECT_EQ(Window().FPhoneFound, c.Found);
        EXPECT_EQ(o.Probes.size(), c.Probes);
        EXPECT_EQ(phone.BlockTimes(ConfirmFrame).size(), c.Found ? 1u : 0u);
        EXPECT_EQ(o.StatusAtOpen, Number(msgCheckingPort, 1));
        // The detected text carries the device name and the port number. The other texts carry
        // only the port number.
        std::string expected = c.StatusId == msgDetectedOnPort ? TextNumber(c.StatusId, Window().FDeviceName, 1)
                                                               : Number(c.StatusId, 1);
        EXPECT_EQ(Status(), expected);
        // The cancel flag stays set after a cancelled probe and is clear otherwise.
        EXPECT_EQ(Window().FCancelRequested, c.StatusId == msgCancelledChecking);
        EXPECT_EQ(Window().FComPort, nullptr);
    }
}

TEST_F(ProbeTest, PhoneVanishingMidProbeEndsTheProbeWithTheSerialError)
{
    SimPhone phone;
    Attach(1, phone);
    ASSERT_TRUE(PortsUsable(1));
    // The phone vanishes at the first block it receives. ProbePort lets the serial exception
    // escape, and the test then releases the port itself.
    phone.OnBlock = [](SimPhone& ph, const std::vector<uint8_t>&) { ph.Vanish(); };
    EXPECT_THROW(Window().ProbePort(1), EAPDException);
    Window().ReleaseComPort();
    EXPECT_EQ(Window().FComPort, nullptr);
    // The status line shows the serial error, prefixed with the port name.
    EXPECT_EQ(Status(), "COM1: The device COM1 has gone away");
}

} // namespace

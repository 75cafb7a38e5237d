// The serial link: the receive ring, the data-available handler and the release.

#include "detection/DetectionFixture.h"

namespace {

class SerialLinkTest : public DetectionTest {};

TEST_F(SerialLinkTest, FullRingKeepsTheLast255BytesAndIndicesSurviveTheRelease)
{
    SimPhone phone;
    Attach(1, phone);
    OpenSim(1);
    TfrmDetect& w = Window();
    w.FPhoneFound = true;  // nothing consumes the ring
    std::vector<uint8_t> bytes(300);
    // Byte i has the value i mod 256, so each stored byte shows which of the 300 it is.
    for (int i = 0; i < 300; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    phone.Send(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    // The second send comes 20 ms later, so the overflow spans more than one arrival.
    phone.Send(std::vector<uint8_t>(bytes.begin() + 100, bytes.end()), 20);
    // Waits for the write index to reach 300 mod 256 = 44 with nothing left unread in the port.
    ASSERT_TRUE(PumpUntil([&] { return w.FRxWrite == 300 % 256 && !w.FComPort->CharReady(); }, 2000));
    // The 256-slot ring holds at most 255 bytes. With 300 written, the oldest 45 are dropped and
    // the read index is pushed to 45, so unread byte k holds 45 + k.
    EXPECT_EQ(w.RxCount(), 255);
    EXPECT_EQ(w.FRxRead, 45) << "the read index was pushed forward";
    for (int k = 0; k < 255; ++k)
        ASSERT_EQ(w.FRxBuffer[(w.FRxRead + k) & 0xFF], static_cast<uint8_t>(45 + k)) << "unread byte " << k;

    // Release drops the component but leaves both indices where they were.
    w.ReleaseComPort();
    EXPECT_EQ(w.FComPort, nullptr);
    EXPECT_EQ(w.FRxRead, 45);
    EXPECT_EQ(w.FRxWrite, 44);
}

TEST_F(SerialLinkTest, NotificationReadsAtMostWhatIsAnnouncedAndReady)
{
    SimPhone phone;
    Attach(1, phone);
    OpenSim(1);
    TfrmDetect& w = Window();
    TApdComPort* port = w.FComPort.get();
    port->OnTriggerAvail = nullptr;  // the test calls the handler itself
    phone.Send({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(PumpUntil([&] { return port->CharReady(); }, 1000));

    struct Case {
        const char* Name;
        bool Cancel;
        uint16_t Count;
        int Stored;
        bool QuietRestarted;
    };
    const Case cases[] = {
        {"cancel pending: nothing read", true, 6, 0, false},
        {"count 0: nothing read", false, 0, 0, false},
        {"count 2: two of six read", false, 2, 2, true},
        {"count 10 with 4 left: four read", false, 10, 4, true},
    };
    // Stored bytes accumulate across the cases: 0, 0, 2, then 6.
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        w.FCancelRequested = c.Cancel;
        // Each case starts with the quiet flag set and no quiet timer, so a read shows up as a
        // cleared flag and a new timer.
        w.FDataQuiet = true;
        w.FQuietTimer = nullptr;
        // A count of 10 with 4 bytes ready reads only 4. A pending cancel, or a count of 0, reads
        // nothing and leaves the quiet state untouched.
        w.ComPortTriggerAvail(port, c.Count);
        stored += c.Stored;
        EXPECT_EQ(w.RxCount(), stored);
        EXPECT_EQ(w.FDataQuiet, !c.QuietRestarted);
        EXPECT_EQ(w.FQuietTimer != nullptr, c.QuietRestarted);
    }
    EXPECT_FALSE(port->CharReady());
    EXPECT_FALSE(w.FPhoneFound) << "six unread bytes are left alone";
    EXPECT_EQ(w.RxCount(), 6);
    EXPECT_TRUE(PumpUntil([&] { return w.FDataQuiet; }, 1000)) << "the quiet timer fires 250 ms after the last byte";
}

TEST_F(SerialLinkTest, ReleaseWithoutComponentStillPauses)
{
    TfrmDetect& w = Window();
    EXPECT_TRUE(w.CloseComPort());
    QElapsedTimer t;
    t.start();
    // The pause happens even when no component exists.
    w.ReleaseComPort();
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_EQ(w.FComPort, nullptr);
}

TEST_F(SerialLinkTest, CloseOfAVanishedPortShowsTheErrorAndDisposesOfTheComponent)
{
    SimPhone phone;
    Attach(2, phone);
    OpenSim(2);
    TfrmDetect& w = Window();
    // The phone vanishes while the port is open, so closing during the release fails.
    phone.Vanish();
    QElapsedTimer t;
    t.start();
    w.ReleaseComPort();
    EXPECT_EQ(w.FComPort, nullptr);
    EXPECT_EQ(Status().rfind("COM2: ", 0), 0u) << Status();
    EXPECT_NE(Status().find("gone away"), std::string::npos) << Status();
    EXPECT_LT(t.elapsed(), 5000) << "the repeated release is bounded";
}

TEST_F(SerialLinkTest, OpenErrorShowsOnTheStatusLineAndReleases)
{
    Ports->AddPty(3);  // the port exists, but no phone answers the open on this cable
    ASSERT_TRUE(PortsUsable(3));
    TfrmDetect& w = Window();
    ASSERT_TRUE(w.CreateComPort());
    // The configuration result is not checked here; only the open's outcome matters.
    w.ConfigureComPort(3, 115200, 8, TParity::pNone, 1);
    // A failed open on an existing port releases the component and shows the error with the port
    // prefix.
    EXPECT_FALSE(w.OpenComPort());
    EXPECT_EQ(w.FComPort, nullptr);
    EXPECT_EQ(Status(), "COM3: The device COM3 does not exist");
}

TEST_F(SerialLinkTest, OpenOfAnAbsentPortChangesNothing)
{
    TfrmDetect& w = Window();
    w.SetStatus("before");
    ASSERT_TRUE(w.CreateComPort());
    w.ConfigureComPort(1, 115200, 8, TParity::pNone, 1);  // COM1 is a dangling link
    // Unlike a failed open on an existing port, an absent port leaves the status line untouched
    // and keeps the component.
    EXPECT_FALSE(w.OpenComPort());
    EXPECT_EQ(Status(), "before");
    EXPECT_NE(w.FComPort, nullptr);
}

TEST_F(SerialLinkTest, OpenRecordsLogAndTraceUnderTheirNamesCutTo255)
{
    SimPhone phone;
    Attach(1, phone);
    ASSERT_TRUE(PortsUsable(1));
    TfrmDetect& w = Window();
    w.FLogEnabled = w.FTraceEnabled = true;
    // A 300-character log name, of which only the first 255 characters are expected on the
    // component.
    w.FLogFileName = ProgramDir() + "/" + std::string(300, 'l');
    w.FTraceFileName = ProgramDir() + "/t.TRC";
    w.FDataQuiet = true;  // an earlier quiet period: the open does not wait
    ASSERT_TRUE(w.CreateComPort());
    w.ConfigureComPort(1, 115200, 8, TParity::pNone, 1);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(w.OpenComPort());
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(w.FComPort->LogName, w.FLogFileName.substr(0, 255));
    EXPECT_EQ(w.FComPort->Logging(), TTraceLogState::tlOn);
    EXPECT_EQ(w.FComPort->Tracing(), TTraceLogState::tlOn);
    EXPECT_TRUE(w.OpenComPort()) << "already open";
    // Closing turns tracing off and keeps the component, now closed.
    EXPECT_TRUE(w.CloseComPort());
    EXPECT_EQ(w.FComPort->Tracing(), TTraceLogState::tlOff);
    EXPECT_FALSE(w.FComPort->Open());
}

} // namespace

// The serial port component on pseudo-terminals mapped into the test's prefix.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/SerialPort.h"
#include "support/PtyPorts.h"
#include "support/TestSupport.h"

namespace {

// Maps pseudo-terminals as COM ports in the test's prefix; Ports is built only after the base
// SetUp has run.
class SerialPortTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        Ports = std::make_unique<PortMap>(Prefix());
    }

    // Number and baud are set before SetOpen(true), which raises EAPDException when the open
    // fails.
    std::unique_ptr<TApdComPort> OpenPort(int n)
    {
        auto port = CreateDeviceComPort();
        port->ComNumber = n;
        port->Baud = 115200;
        port->SetOpen(true);
        return port;
    }

    // Collects bytes from the far side until a read returns nothing or fails.
    static std::string ReadMaster(Pty& pty)
    {
        std::string got;
        char buf[256];
        ssize_t n;
        while ((n = ::read(pty.Master, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    }

    std::unique_ptr<PortMap> Ports;
};

TEST_F(SerialPortTest, OpensRawAt115200WithoutFlowControl)
{
    Pty& pty = Ports->AddPty(3);
    auto port = OpenPort(3);
    ASSERT_TRUE(port->Open());
    EXPECT_TRUE(port->RTS());

    // TIOCEXCL keeps everybody else out while the port is ours (root is let in, but sees it set).
    int probe = ::open(pty.Slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // Where the open is refused, the flag cannot be checked and the probe is skipped.
    if (probe >= 0) {
        int exclusive = 0;
        EXPECT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        ::close(probe);
    }

    termios t{};
    // The settings the port left on the terminal are read after the close: 115200 baud, 8 data
    // bits, no parity, one stop bit, no hardware or software flow control, and no line editing or
    // echo.
    port->SetOpen(false);
    EXPECT_FALSE(port->Open());
    int fd = ::open(pty.Slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the port must be free again after the close";
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(SerialPortTest, OpenFailuresNameTheDeviceAndTheReason)
{
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        const char* Expected;
    };
    int holder = -1;
    std::vector<Case> cases = {
        {"dangling link: no device", [] {}, "does not exist"},
        {"held by another program",
         [&] {
             // Another descriptor holds an exclusive flock on COM2's terminal, which the port must
             // report as in use.
             Pty& pty = Ports->AddPty(2);
             holder = ::open(pty.Slave.c_str(), O_RDWR | O_NOCTTY);
             ::flock(holder, LOCK_EX);
         },
         "in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        // holder is set only by the second case, which uses COM2. The first case opens COM1, for
        // which no terminal was added.
        int n = holder >= 0 ? 2 : 1;
        auto port = CreateDeviceComPort();
        port->ComNumber = n;
        try {
            port->SetOpen(true);
            ADD_FAILURE() << "the open succeeded";
        } catch (const EAPDException& e) {
            std::string text = e.what();
            EXPECT_NE(text.find("COM" + std::to_string(n)), std::string::npos) << text;
            EXPECT_NE(text.find(Ports->LinkPath(n)), std::string::npos) << text;
            EXPECT_NE(text.find(c.Expected), std::string::npos) << text;
        }
        // A failed open leaves the port closed.
        EXPECT_FALSE(port->Open());
    }
    if (holder >= 0)
        ::close(holder);
}

TEST_F(SerialPortTest, SendsAndDeliversReceivedBytesFromTheEventLoopOnly)
{
    Pty& pty = Ports->AddPty(1);
    auto port = OpenPort(1);
    std::vector<uint16_t> counts;
    int depth = 0, deepest = 0;
    std::string got;
    // The handler takes one byte. On its first call it has the far side send three more and runs a
    // nested loop, and depth shows whether a second notification starts inside it.
    port->OnTriggerAvail = [&](TApdComPort* sender, uint16_t count) {
        counts.push_back(count);
        deepest = std::max(deepest, ++depth);
        // Take one byte, then run a nested loop while the far side sends more.
        got += static_cast<char>(sender->GetChar());
        if (counts.size() == 1) {
            ASSERT_EQ(::write(pty.Master, "xyz", 3), 3);
            PumpUntil([] { return false; }, 100);
        }
        --depth;
    };
    ASSERT_EQ(::write(pty.Master, "ab", 2), 2);
    // write has returned, but no event loop has run yet.
    EXPECT_TRUE(counts.empty()) << "no notification before the event loop runs";
    ASSERT_TRUE(PumpUntil([&] { return counts.size() >= 2; }, 2000));
    EXPECT_EQ(deepest, 1) << "a notification ran inside another";
    EXPECT_EQ(counts[0], 2);
    // 'a' was taken from "ab", leaving 'b', and "xyz" added three bytes: 1 + 3 = 4.
    EXPECT_EQ(counts[1], 4) << "the count includes the byte left unread";

    const uint8_t frame[] = {1, 2, 3, 4, 5, 6, 7};
    port->PutBlock(frame, 7);
    // OutBuffUsed drops to 0 once all seven bytes have gone out.
    ASSERT_TRUE(PumpUntil([&] { return port->OutBuffUsed() == 0; }, 2000));
    EXPECT_EQ(ReadMaster(pty), std::string(reinterpret_cast<const char*>(frame), 7));
}

TEST_F(SerialPortTest, RtsOnAPseudoTerminalIsKeptAndLogged)
{
    Ports->AddPty(1);
    auto port = OpenPort(1);
    port->LogName = ProgramDir() + "/port.LOG";
    port->SetLogging(TTraceLogState::tlOn);
    EXPECT_EQ(port->Logging(), TTraceLogState::tlOn);
    // On a pseudo-terminal the RTS state set here is reported back, and the log records each
    // change with a modem-control note.
    port->SetRTS(false);
    EXPECT_FALSE(port->RTS());
    port->SetRTS(true);
    EXPECT_TRUE(port->RTS());
    // Switching to tlAppend finishes the log and the state then reads tlOff; the file is read only
    // after that.
    port->SetLogging(TTraceLogState::tlAppend);
    EXPECT_EQ(port->Logging(), TTraceLogState::tlOff);
    std::string log = ReadFileText(port->LogName);
    EXPECT_NE(log.find("RTS off"), std::string::npos) << log;
    EXPECT_NE(log.find("RTS on"), std::string::npos) << log;
    EXPECT_NE(log.find("modem-control"), std::string::npos) << log;
}

TEST_F(SerialPortTest, TraceRecordsBothDirectionsAndAppends)
{
    Pty& pty = Ports->AddPty(1);
    std::string trace = ProgramDir() + "/port.TRC";
    for (int run = 0; run < 2; ++run) {
        auto port = OpenPort(1);
        // Draining on each notification lets CharReady fall to false, which the wait below needs.
        port->OnTriggerAvail = [](TApdComPort* p, uint16_t) {
            while (p->CharReady())
                p->GetChar();
        };
        port->TraceName = trace;
        port->SetTracing(TTraceLogState::tlOn);
        const uint8_t out[] = {0x7E, 0x4B, 0x56};
        port->PutBlock(out, 3);
        ASSERT_EQ(::write(pty.Master, "\x01\xAB", 2), 2);
        ASSERT_TRUE(PumpUntil([&] { return port->OutBuffUsed() == 0 && !port->CharReady(); }, 2000));
        PumpUntil([] { return false; }, 50);
        // tlAppend writes the trace out and switches tracing off.
        port->SetTracing(TTraceLogState::tlAppend);
        EXPECT_EQ(port->Tracing(), TTraceLogState::tlOff);
        // Clears the three sent bytes from the far side before the next run.
        ReadMaster(pty);
    }
    std::string text = ReadFileText(trace);
    // Sent and received bytes are recorded as hex pairs after Tx and Rx.
    EXPECT_NE(text.find("Tx 7E 4B 56"), std::string::npos) << text;
    EXPECT_NE(text.find("Rx 01 AB"), std::string::npos) << text;
    size_t first = text.find("--- Trace of COM1");
    ASSERT_NE(first, std::string::npos);
    // Two headers mean the second run appended instead of replacing the file.
    EXPECT_NE(text.find("--- Trace of COM1", first + 1), std::string::npos) << "the second recording is appended";
}

TEST_F(SerialPortTest, FullOutputBufferRaisesAndCloseDoesNotWaitForIt)
{
    Ports->AddPty(1);  // nobody reads the far side
    auto port = OpenPort(1);
    std::vector<uint8_t> block(1024, 0x55);
    bool raised = false;
    // Up to 2000 blocks of 1024 bytes are queued until the port refuses one.
    for (int i = 0; i < 2000 && !raised; ++i) {
        try {
            port->PutBlock(block.data(), static_cast<int>(block.size()));
        } catch (const EAPDException& e) {
            raised = true;
            EXPECT_NE(std::string(e.what()).find("output buffer"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_GT(port->OutBuffUsed(), 0);
    // With data still queued, setting RTS must not raise.
    port->SetRTS(false);  // a line that cannot take more is not a vanished device
    QElapsedTimer t;
    t.start();
    port->SetOpen(false);
    EXPECT_FALSE(port->Open());
    // Closing with the queue full returns within a second instead of waiting for the queue to
    // drain.
    EXPECT_LT(t.elapsed(), 1000);
}

TEST_F(SerialPortTest, VanishedDeviceRaisesUntilClosedAndNeverHangs)
{
    Pty& pty = Ports->AddPty(1);
    auto port = OpenPort(1);
    int notified = 0;
    port->OnTriggerAvail = [&](TApdComPort*, uint16_t) { ++notified; };
    // Closing the far side hangs up the terminal.
    pty.Close();
    PumpUntil([] { return false; }, 100);  // the hang-up is noticed by the event loop, once
    // The hang-up must not count as received data.
    EXPECT_EQ(notified, 0);
    const uint8_t frame[7] = {};
    // Each of these must raise "gone away" after the hang-up.
    for (const char* op : {"PutBlock", "SetRTS", "OutBuffUsed"}) {
        SCOPED_TRACE(op);
        try {
            if (std::string(op) == "PutBlock")
                port->PutBlock(frame, 7);
            else if (std::string(op) == "SetRTS")
                port->SetRTS(false);
            else
                port->OutBuffUsed();
            ADD_FAILURE() << "no error";
        } catch (const EAPDException& e) {
            EXPECT_NE(std::string(e.what()).find("gone away"), std::string::npos) << e.what();
        }
    }
    // CharReady answers false without raising.
    EXPECT_FALSE(port->CharReady());
    // The first close still reports the lost device and leaves the port closed.
    EXPECT_THROW(port->SetOpen(false), EAPDException);
    EXPECT_FALSE(port->Open());
    EXPECT_NO_THROW(port->SetOpen(false)) << "a closed port reports nothing more";
}

} // namespace

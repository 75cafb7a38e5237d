// The detection sweep on the real window: with the in-process phone, with the companion phone
// program on pseudo-terminals, and with a device pulled mid-probe.

#include <QProcess>
#include <QPushButton>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "detection/DetectionFixture.h"
#include "detection/Frames.h"

namespace {

class SweepTest : public DetectionTest {
protected:
    // Each companion phone started by StartPhone is terminated and given up to 3000 ms to finish
    // before the base teardown runs, so no child process outlives the test that started it.
    void TearDown() override
    {
        for (auto& p : Phones) {
            p->terminate();
            p->waitForFinished(3000);
        }
        DetectionTest::TearDown();
    }

    // Shows the window and lets its start-up scan list the ports and fill the radio group.
    void ListPortsInWindow(const std::vector<std::string>& names)
    {
        TfrmDetect& w = Window();
        w.show();
        QElapsedTimer t;
        t.start();
        // The start-up scan runs from the event loop, so events are pumped until the window sets
        // FLaidOut or 5000 ms pass. The ASSERT after the loop turns a timeout into a failure
        // instead of a hang.
        while (!w.FLaidOut && t.elapsed() < 5000)
            Application->ProcessMessages();
        ASSERT_TRUE(w.FLaidOut);
        EXPECT_EQ(*w.FPortList, names);
        // The radio group must hold exactly one item per listed port.
        ASSERT_EQ(w.rgComPorts->Count(), static_cast<int>(names.size()));
    }

    // /W /R as the user would give them; the file names lie beside the program.
    void SwitchOnLogAndTrace()
    {
        SetCommandLine("/W /R");
        TfrmDetect& w = Window();
        // Both names are built from ProgramDir(), so the tests that later read the log or trace
        // look for the files there.
        EXPECT_EQ(w.FLogFileName, ProgramDir() + "/kelvara-setup.LOG");
        EXPECT_EQ(w.FTraceFileName, ProgramDir() + "/kelvara-setup.TRC");
    }

    // Launches the companion program for one port, using the test prefix and any extra switches.
    // Output channels are merged so that readLine sees everything it prints. The method waits up
    // to 5000 ms for the first line, which must begin with "ready COMn". The QProcess is owned by
    // Phones, so the returned reference stays valid until TearDown.
    QProcess& StartPhone(int port, const QStringList& extra = {})
    {
        Phones.push_back(std::make_unique<QProcess>());
        QProcess& p = *Phones.back();
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromStdString(BinDir() + "/kelvara-phone"),
                QStringList{"--prefix", QString::fromStdString(Prefix()), "--port", QString::number(port)} + extra);
        EXPECT_TRUE(p.waitForReadyRead(5000));
        EXPECT_TRUE(p.readLine().startsWith("ready COM" + QByteArray::number(port)));
        return p;
    }

    // The real serial component instead of the simulated cable.
    static void UseDevices() { Application->ComPortFactory = [] { return CreateDeviceComPort(); }; }

    // Each QProcess is held by unique_ptr, so it keeps its address as the vector grows and
    // references handed out by StartPhone stay valid.
    std::vector<std::unique_ptr<QProcess>> Phones;
};

TEST_F(SweepTest, DeclinedConfirmationChangesNothing)
{
    Ports->AddPty(2);
    SwitchOnLogAndTrace();
    TfrmDetect& w = Window();
    ListPortsInWindow({"COM2"});
    // The log is written before the click and compared afterwards. This shows that declining the
    // confirmation neither truncates nor appends to the log.
    std::ofstream(w.FLogFileName) << "earlier run\n";
    // The first box shown, the confirmation, is answered with Cancel.
    Boxes.Answers = {BoxResult::Cancel};
    w.btnDetect->click();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, LookupMessage(msgConnectPhone, w.FLanguage));
    EXPECT_EQ(Boxes.Shown[0].Caption, LookupMessage(msgConfirmation, w.FLanguage));
    EXPECT_EQ(Boxes.Shown[0].Buttons, BoxButtons::OkCancel);
    EXPECT_EQ(Boxes.Shown[0].Icon, BoxIcon::Information);
    EXPECT_EQ(ReadFileText(w.FLogFileName), "earlier run\n");
    EXPECT_TRUE(w.btnClose->isEnabled());
    EXPECT_FALSE(w.btnCancel->isEnabled());
    EXPECT_TRUE(w.btnDetect->isEnabled());
}

TEST_F(SweepTest, CancelDuringTheFirstPortStopsTheSweep)
{
    SimPhone first, second;
    Attach(1, first);
    Attach(2, second);
    ASSERT_TRUE(PortsUsable(1));
    TfrmDetect& w = Window();
    ListPortsInWindow({"COM1", "COM2"});
    // Uninstall is switched on by hand, so the test can see it disabled during the sweep and
    // restored afterwards.
    w.btnUninstall->setEnabled(true);
    struct {
        bool Cancel, Close, Uninstall, Selection, Animating;
        int Item;
    } during{};
    // Runs when the first simulated phone receives a block. It records the controls' state
    // mid-probe and then presses Cancel itself, so the cancellation lands while COM1 is still
    // being probed.
    first.OnBlock = [&](SimPhone&, const std::vector<uint8_t>&) {
        during = {w.btnCancel->isEnabled(), w.btnClose->isEnabled(), w.btnUninstall->isEnabled(),
                  w.rgComPorts->isEnabled(), w.Animate1->Active(), w.rgComPorts->ItemIndex()};
        w.btnCancelClick(w.btnCancel);
    };
    w.btnDetect->click();

    EXPECT_TRUE(during.Cancel);
    EXPECT_FALSE(during.Close);
    EXPECT_FALSE(during.Uninstall) << "no uninstall inside a sweep";
    EXPECT_FALSE(during.Selection);
    EXPECT_TRUE(during.Animating);
    EXPECT_EQ(during.Item, 0);

    // Exactly one probe frame reached COM1 before the cancel took effect.
    EXPECT_EQ(first.BlockTimes(ProbeFrame).size(), 1u);
    EXPECT_TRUE(second.Events.empty()) << "no later port is opened";
    EXPECT_EQ(Status(), Number(msgCancelledChecking, 1));
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[1].Text, LookupMessage(msgAutodetectFailed, w.FLanguage));
    EXPECT_EQ(Boxes.Shown[1].Caption, LookupMessage(msgWarning, w.FLanguage));
    EXPECT_EQ(Boxes.Shown[1].Icon, BoxIcon::Warning);
    EXPECT_EQ(w.rgComPorts->ItemIndex(), -1);
    EXPECT_TRUE(w.rgComPorts->isEnabled());
    EXPECT_TRUE(w.btnDetect->isEnabled());
    EXPECT_FALSE(w.btnInstall->isEnabled());
    EXPECT_TRUE(w.btnUninstall->isEnabled()) << "Uninstall gets its state back";
    EXPECT_TRUE(w.btnClose->isEnabled());
    EXPECT_FALSE(w.btnCancel->isEnabled());
    EXPECT_FALSE(w.Animate1->Active());
    EXPECT_FALSE(w.Animate1->isVisible());
    // The expected tooltip is built from msgInstallDevice and the device name alone, with no port
    // number, because no phone was found.
    TMessageBuffer hint;
    ComposeMessageText(hint, msgInstallDevice, w.FLanguage, w.FDeviceName);
    EXPECT_EQ(w.btnInstall->toolTip().toStdString(), std::string(hint));
}

TEST_F(SweepTest, FindsTheCompanionPhoneOnCom4AfterASilentCom2)
{
    UseDevices();
    // The COM2 phone is started with --silent, so it receives probes but never answers them. The
    // sweep therefore has to give up on COM2 and move on to COM4.
    QProcess& silent = StartPhone(2, {"--silent"});
    QProcess& phone = StartPhone(4);
    SwitchOnLogAndTrace();
    ASSERT_TRUE(PortsUsable(4));
    TfrmDetect& w = Window();
    ListPortsInWindow({"COM2", "COM4"});
    w.btnDetect->click();

    ASSERT_EQ(Boxes.Shown.size(), 1u) << "only the confirmation, no warning";
    EXPECT_TRUE(w.FPhoneFound);
    EXPECT_EQ(w.FSelectedPort, 4);
    EXPECT_EQ(w.rgComPorts->ItemIndex(), 1);
    EXPECT_TRUE(w.btnInstall->isEnabled());
    EXPECT_EQ(w.btnInstall->toolTip().toStdString(), TextNumber(msgInstallOnPort, w.FDeviceName, 4));
    EXPECT_EQ(Status(), TextNumber(msgDetectedOnPort, w.FDeviceName, 4));
    EXPECT_TRUE(w.btnClose->isEnabled());
    EXPECT_FALSE(w.btnCancel->isEnabled());

    // Each companion program gets up to 200 ms to deliver what it has printed before readAll
    // collects it.
    silent.waitForReadyRead(200);
    phone.waitForReadyRead(200);
    QString silentSaw = silent.readAll(), phoneSaw = phone.readAll();
    // The silent port saw three probe frames, while the answering port saw exactly one confirm
    // frame.
    EXPECT_EQ(silentSaw.count("probe frame"), 3) << silentSaw.toStdString();
    EXPECT_EQ(phoneSaw.count("confirm frame"), 1) << phoneSaw.toStdString();

    std::string log = ReadFileText(w.FLogFileName), trace = ReadFileText(w.FTraceFileName);
    // The per-port sections of the log must appear in the same order as the sweep.
    size_t log2 = log.find("Log of COM2"), log4 = log.find("Log of COM4");
    ASSERT_NE(log2, std::string::npos) << log;
    ASSERT_NE(log4, std::string::npos) << log;
    EXPECT_LT(log2, log4) << "in sweep order";
    size_t trace2 = trace.find("Trace of COM2"), trace4 = trace.find("Trace of COM4");
    ASSERT_NE(trace2, std::string::npos) << trace;
    ASSERT_NE(trace4, std::string::npos) << trace;
    EXPECT_LT(trace2, trace4);
    EXPECT_NE(trace.find("Tx 7E 4B 56 50 00 4D 7E"), std::string::npos) << "probe frame sent";
    // These searches start at trace4, so the received and sent frames must appear in the COM4
    // section rather than the COM2 one.
    EXPECT_NE(trace.find("Rx 7E 4B 56 52 00 4F 7E", trace4), std::string::npos) << "ready frame received on COM4";
    EXPECT_NE(trace.find("Tx 7E 4B 56 43 00 5E 7E", trace4), std::string::npos) << "confirm frame sent on COM4";
}

TEST_F(SweepTest, PulledDeviceEndsTheProbeWithTheSerialErrorAndTheWindowStaysClosable)
{
    UseDevices();
    Pty& pty = Ports->AddPty(2);
    ASSERT_TRUE(PortsUsable(2));
    TfrmDetect& w = Window();
    ListPortsInWindow({"COM2"});
    // The cable is pulled as soon as the first probe frame has arrived.
    std::string seen;
    // A 10 ms timer fires inside the event loop that the sweep pumps. It drains the master side of
    // the pseudo-terminal and, once 7 bytes have arrived (the length of the probe frame traced in
    // the previous test), closes the master, which the device side sees as a pulled cable.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        char buf[64];
        ssize_t n;
        while (pty.Master >= 0 && (n = ::read(pty.Master, buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<size_t>(n));
        if (seen.size() >= 7 && pty.Master >= 0)
            pty.Close();
    });
    watch.start();
    w.btnDetect->click();
    watch.stop();

    // Master is negative only if the timer closed it, and it closes only after 7 bytes were read.
    EXPECT_LT(pty.Master, 0) << "the probe frame reached the far side";
    // rfind with start position 0 acts as a starts-with check on "COM2: ".
    EXPECT_EQ(Status().rfind("COM2: ", 0), 0u) << Status();
    EXPECT_NE(Status().find("gone away"), std::string::npos) << Status();
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[1].Icon, BoxIcon::Error);
    EXPECT_EQ(Boxes.Shown[1].Caption, Application->Title);
    // The port object has been released after the serial error.
    EXPECT_EQ(w.FComPort, nullptr);
    EXPECT_TRUE(w.btnClose->isEnabled());
    EXPECT_FALSE(w.btnCancel->isEnabled());
    EXPECT_TRUE(w.btnDetect->isEnabled());
    EXPECT_TRUE(w.rgComPorts->isEnabled());
    EXPECT_FALSE(w.Animate1->Active());
    EXPECT_TRUE(w.close()) << "the window can be closed";
}

} // namespace

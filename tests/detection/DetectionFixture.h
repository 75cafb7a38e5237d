#pragma once
// A window on a simulated cable: all four COM ports mapped in the test's prefix (dangling unless
// a test gives one a pseudo-terminal), and the window's serial components made by the cable.

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "app/Detecttext.h"
#include "platform/Controls.h"
#include "support/PtyPorts.h"
#include "support/SimPhone.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

class DetectionTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        Ports = std::make_unique<PortMap>(Prefix());
        Application->ComPortFactory = Cable.Factory();
    }
    void TearDown() override
    {
        W.reset();
        KelvaraTest::TearDown();
    }

    TfrmDetect& Window()
    {
        if (!W)
            W = std::make_unique<TfrmDetect>();
        return *W;
    }

    // COMn exists (a pseudo-terminal in the port map) and the phone sits on it.
    void Attach(int n, SimPhone& phone)
    {
        Ports->AddPty(n);
        Cable.Phones[n] = &phone;
    }

    // The port names parse and the port can be opened now.
    bool PortsUsable(int n) { return Window().ParsePortNumber("COM" + std::to_string(n)) == n && Window().PortNumberExists(n); }

    // An open simulated port without going through the port test.
    void OpenSim(int n)
    {
        ASSERT_TRUE(Window().CreateComPort());
        ASSERT_TRUE(Window().ConfigureComPort(n, 115200, 8, TParity::pNone, 1));
        Window().FComPort->SetOpen(true);
    }

    // The texts the window must show, composed by the catalogue itself.
    std::string Number(int id, int n)
    {
        TMessageBuffer b;
        ComposeMessageNumber(b, id, Window().FLanguage, n);
        return b;
    }
    std::string TextNumber(int id, const std::string& t, int n)
    {
        TMessageBuffer b;
        ComposeMessageTextNumber(b, id, Window().FLanguage, t, n);
        return b;
    }
    std::string Plain(int id)
    {
        TMessageBuffer b;
        return CopyMessage(b, id, Window().FLanguage);
    }
    std::string Status() { return Window().StatusBar1->SimpleText(); }

    std::unique_ptr<PortMap> Ports;
    SimCable Cable;
    std::unique_ptr<TfrmDetect> W;
};

inline std::vector<uint8_t> Bytes(const uint8_t* frame, int from = 0, int to = 7)
{
    return std::vector<uint8_t>(frame + from, frame + to);
}

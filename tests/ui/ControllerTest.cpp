// The window's states and transitions that need neither detection nor the setup program.

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "WindowTestSupport.h"
#include "discovery/Portmodem.h"
#include "platform/Controls.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"

namespace {

// The enabled controls that make up a window state.
struct Controls {
    // One flag per control: the first six hold whether that control is enabled, Animation holds
    // whether Animate1 is not hidden.
    bool Ports, Detect, Install, Uninstall, Cancel, Close, Animation;
    // The defaulted comparison checks all seven flags in declaration order, so EXPECT_EQ can
    // compare whole window states at once.
    bool operator==(const Controls&) const = default;
};

// GoogleTest uses this to print both sides when a state comparison fails; each flag prints as 1 or
// 0.
std::ostream& operator<<(std::ostream& os, const Controls& c)
{
    return os << "ports " << c.Ports << ", detect " << c.Detect << ", install " << c.Install << ", uninstall "
              << c.Uninstall << ", cancel " << c.Cancel << ", close " << c.Close << ", animation " << c.Animation;
}

// Reads the live widgets. The animation counts as on when it is not hidden, rather than visible,
// so the answer does not depend on whether the window itself is shown.
Controls StateOf(const TfrmDetect& w)
{
    return { w.rgComPorts->isEnabled(), w.btnDetect->isEnabled(), w.btnInstall->isEnabled(),
        w.btnUninstall->isEnabled(), w.btnCancel->isEnabled(), w.btnClose->isEnabled(), !w.Animate1->isHidden() };
}

// A freshly built window offers only the port list, Detect and Close.
constexpr Controls Built { true, true, false, false, false, true, false };
// A scan that finds nothing installed leaves the window exactly as it was built.
constexpr Controls Ready = Built;
// Choosing a usable port adds Install and changes nothing else.
constexpr Controls PortChosen { true, true, true, false, false, true, false };
// With a device installed, only Uninstall and Close stay enabled; the port list and Detect are
// off.
constexpr Controls Installed { false, false, false, true, false, true, false };

// Builds the event at the local point (5, 5) and its global position, passing the button both as
// the trigger and as the held-buttons mask. sendEvent delivers it at once, so its effects can be
// checked right after the call.
void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent e(type, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), button, button, modifiers);
    QCoreApplication::sendEvent(target, &e);
}

void SendKey(QWidget* target, int key)
{
    // Space carries the text " " and other keys carry none. A press is always followed by a
    // release, because a button reacts to Space only on the release.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

class ControllerTest : public WindowTest {
protected:
    // Tests that select ports need the port-name parser.
    bool PortNamesParse(TfrmDetect& w) { return w.ParsePortNumber("COM3") == 3; }
};

// Covers construction, the first showing, and the one scan that showing starts.
TEST_F(ControllerTest, BuiltWindowWaitsForItsFirstShowingToScan)
{
    TfrmDetect w;
    EXPECT_EQ(StateOf(w), Built);
    EXPECT_EQ(w.rgComPorts->Count(), 0);
    EXPECT_EQ(w.rgComPorts->ItemIndex(), -1);
    // FLaidOut stays false until the first layout pass; ShowAndScan waits on it.
    EXPECT_FALSE(w.FLaidOut);
    // 16 is the line height a window starts with, before any layout pass measures the list font.
    EXPECT_EQ(w.FLineHeight, 16);
    EXPECT_EQ(w.StatusBar1->SimpleText(), "");
    ASSERT_NE(w.FPortList, nullptr);
    EXPECT_TRUE(w.FPortList->empty());

    // Qt reports sizes before the window is ever activated; they must not lay it out, or the
    // scan that the first activation runs would be skipped.
    w.show();
    // The status bar is 19 pixels high and sits on the bottom edge: at a height of 320 it starts
    // at y = 301.
    w.resize(500, 320);
    EXPECT_FALSE(w.FLaidOut);
    EXPECT_EQ(w.StatusBar1->geometry(), QRect(0, 320 - 19, 500, 19)) << "the status bar follows the edge";

    ShowAndScan(w);
    ASSERT_TRUE(w.FLaidOut) << "the scan runs once the window is shown, without an activation";
    EXPECT_EQ(StateOf(w), Ready);
    EXPECT_EQ(Application->Title, Text(w, msgAppTitle));
    EXPECT_EQ(w.FLineHeight, QFontMetrics(w.rgComPorts->font()).height());
    EXPECT_EQ(w.StatusBar1->SimpleText(), "") << "nothing installed: the status line is cleared";
    EXPECT_EQ(w.FInstalledPort, 0);
    // After the scan, the list shows the entries of FPortList in the same order.
    ASSERT_EQ(w.rgComPorts->Count(), static_cast<int>(w.FPortList->size()));
    for (int i = 0; i < w.rgComPorts->Count(); ++i)
        EXPECT_EQ(w.rgComPorts->Item(i), (*w.FPortList)[i]);
    EXPECT_EQ(w.rgComPorts->ItemIndex(), -1);
    // Two extra line heights around the entries: with four ports and a 16-pixel line this gives (4
    // + 2) * 16 = 96.
    EXPECT_EQ(w.rgComPorts->height(), (w.rgComPorts->Count() + 2) * w.FLineHeight);
    EXPECT_EQ(w.ClientWidth(), 500) << "a wider window is kept";
    // Boxes records every message box the window asks for; an empty record means no box appeared.
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(ControllerTest, SecondActivationChangesNothing)
{
    TfrmDetect w;
    ShowAndScan(w);
    // The scan would clear this extra entry, so its survival shows that no second scan ran.
    w.rgComPorts->Add("COM9"); // an entry a second scan would clear
    w.SetStatus("last status");
    const QRect geometry = w.geometry();
    const QRect list = w.rgComPorts->geometry();

    // Covers both routes a later activation can take: a direct call to the handler and a real
    // activation event.
    w.FormActivate(&w);
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&w, &activation);
    ProcessPending();

    // Still one more entry than the scan produced, so the list was not rebuilt.
    EXPECT_EQ(w.rgComPorts->Count(), static_cast<int>(w.FPortList->size()) + 1);
    EXPECT_EQ(w.StatusBar1->SimpleText(), "last status");
    EXPECT_EQ(w.geometry(), geometry);
    EXPECT_EQ(w.rgComPorts->geometry(), list);
    EXPECT_EQ(StateOf(w), Ready);
}

TEST_F(ControllerTest, ChoosingAPortOffersInstallOnIt)
{
    TfrmDetect w;
    // Asserted first, because every port number checked below comes from this parser.
    ASSERT_TRUE(PortNamesParse(w));
    ShowAndScan(w);
    // The scanned entries depend on the machine, so they are replaced by two fixed ones.
    w.rgComPorts->Clear();
    for (const char* p : { "COM1", "COM3" })
        w.rgComPorts->Add(p);

    // By the keyboard: Space selects the focused entry, an arrow key moves the selection.
    SendKey(w.rgComPorts->Button(0), Qt::Key_Space);
    ASSERT_EQ(w.rgComPorts->ItemIndex(), 0);
    EXPECT_EQ(StateOf(w), PortChosen);
    // "COM1" parses to 1, which becomes the selected port.
    EXPECT_EQ(w.FSelectedPort, 1);
    // ComposeMessageTextNumber leaves its result in FMessage; the expected hint and status text
    // are built with the same call and arguments.
    w.ComposeMessageTextNumber(msgInstallOnPort, "Kelvara Port for Orvenna", 1);
    EXPECT_EQ(w.btnInstall->toolTip().toStdString(), std::string(w.FMessage));
    w.ComposeMessageTextNumber(msgSelectedOnPort, "Kelvara Port for Orvenna", 1);
    EXPECT_EQ(w.StatusBar1->SimpleText(), std::string(w.FMessage));

    // The first entry is given focus so that the Down key moves the selection on from it.
    w.rgComPorts->Button(0)->setFocus();
    SendKey(w.rgComPorts->Button(0), Qt::Key_Down);
    EXPECT_EQ(w.rgComPorts->ItemIndex(), 1);
    // Moving to "COM3" updates the selected port to 3 and rewrites the status line.
    EXPECT_EQ(w.FSelectedPort, 3);
    w.ComposeMessageTextNumber(msgSelectedOnPort, "Kelvara Port for Orvenna", 3);
    EXPECT_EQ(w.StatusBar1->SimpleText(), std::string(w.FMessage));
    // Assistive tools must also see the new entry as checked, named by its port.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.rgComPorts->Button(1));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("COM3"));
}

TEST_F(ControllerTest, SelectionIsRefusedWhereTheListIsOffOrTheEntryIsNoPort)
{
    TfrmDetect w;
    ShowAndScan(w);
    w.rgComPorts->Clear();
    // "LPT1" does not parse as a COM port, so selecting it must offer nothing.
    w.rgComPorts->Add("LPT1");
    w.rgComPorts->Add("COM2");
    // Install is switched on by hand so the test can see the selection switch it off again.
    w.btnInstall->setEnabled(true);
    w.rgComPorts->SetItemIndex(0);
    EXPECT_FALSE(w.btnInstall->isEnabled()) << "an entry that is no COM1 to COM4 offers nothing";
    EXPECT_EQ(w.FSelectedPort, 0);
    EXPECT_EQ(w.StatusBar1->SimpleText(), "");

    // Turning selection off disables both the list and Detect.
    w.EnableSelection(false);
    EXPECT_FALSE(w.rgComPorts->isEnabled());
    EXPECT_FALSE(w.btnDetect->isEnabled());
    w.btnInstall->setEnabled(true);
    w.rgComPorts->SetItemIndex(1);
    // The second entry is a valid port, yet Install stays off and no port is recorded while the
    // list is disabled.
    EXPECT_FALSE(w.btnInstall->isEnabled()) << "a disabled list only takes Install away";
    EXPECT_EQ(w.FSelectedPort, 0);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.btnDetect);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->state().disabled);
}

TEST_F(ControllerTest, CloseInReadyClosesTheWindow)
{
    TfrmDetect w;
    ShowAndScan(w);
    // Close is enabled in Ready, and clicking it hides the window without raising a cancel
    // request.
    w.btnClose->click();
    ProcessPending();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.FCancelRequested);
}

TEST_F(ControllerTest, CloseBoxWhileAnOperationRunsOnlyAsksItToStop)
{
    TfrmDetect w;
    ShowAndScan(w);
    bool hookCalled = false;
    // The hook only records whether the setup program's cancel hook was called.
    w.FOnCancel = [&](QObject*) { hookCalled = true; };
    // An operation runs: Close is off, Cancel on.
    w.btnClose->setEnabled(false);
    w.btnCancel->setEnabled(true);
    // QWidget::close returns false when the close event is refused, so the window stays visible.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.FCancelRequested);
    EXPECT_FALSE(hookCalled) << "the close box does not call the setup program's cancel hook";
    EXPECT_TRUE(Boxes.Shown.empty()) << "refused silently";

    // The flag is cleared so the next check shows that the Cancel button sets it again, this time
    // together with the hook.
    w.FCancelRequested = false;
    w.btnCancel->click();
    EXPECT_TRUE(w.FCancelRequested);
    EXPECT_TRUE(hookCalled);
}

TEST_F(ControllerTest, HiddenGestureTogglesUninstall)
{
    TfrmDetect w;
    ShowAndScan(w);
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
    struct GestureCase {
        const char* Name;
        bool DoubleClick;
        Qt::MouseButton Button;
        Qt::KeyboardModifiers Modifiers;
        bool Toggles;
    } cases[] = {
        { "double-click with Ctrl and Alt", true, Qt::LeftButton, both, true },
        { "the same again", true, Qt::LeftButton, both, true },
        { "right button and Shift do not matter", true, Qt::RightButton, both | Qt::ShiftModifier, true },
        { "double-click with Ctrl only", true, Qt::LeftButton, Qt::ControlModifier, false },
        { "double-click with Alt only", true, Qt::LeftButton, Qt::AltModifier, false },
        { "double-click without keys", true, Qt::LeftButton, Qt::NoModifier, false },
        { "single click with Ctrl and Alt", false, Qt::LeftButton, both, false },
    };
    // Each case starts from the state the previous case left. The first two cases toggle Uninstall
    // on and then off again, and the rest must leave it alone.
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const Controls before = StateOf(w);
        const std::string status = w.StatusBar1->SimpleText();
        // This order (press, release, double-click, release) is how Qt delivers a double click; a
        // single click stops after the first release.
        SendMouse(w.lbMessage, QEvent::MouseButtonPress, c.Button, c.Modifiers);
        SendMouse(w.lbMessage, QEvent::MouseButtonRelease, c.Button, c.Modifiers);
        if (c.DoubleClick) {
            SendMouse(w.lbMessage, QEvent::MouseButtonDblClick, c.Button, c.Modifiers);
            SendMouse(w.lbMessage, QEvent::MouseButtonRelease, c.Button, c.Modifiers);
        }
        Controls expected = before;
        if (c.Toggles)
            expected.Uninstall = !expected.Uninstall;
        EXPECT_EQ(StateOf(w), expected);
        // The gesture must never touch the status line.
        EXPECT_EQ(w.StatusBar1->SimpleText(), status);
    }
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(ControllerTest, DeviceFoundInstalledAtStartUpOffersOnlyUninstall)
{
    // Before the window is built, a modem entry is added: its Driver points to a class key whose
    // AttachedTo is COM2. The start-up scan should then report that device as installed.
    ModifyRegistryStore(RegistryStorePath(), [](RegistryStore& r) {
        r.SetString("HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000", "DeviceDesc", "Kelvara Port for Orvenna 2");
        r.SetString("HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000", "Driver", "Modem\\0000");
        r.SetString(
            "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Modem\\0000", "AttachedTo", "COM2");
        return true;
    });
    TfrmDetect w;
    ShowAndScan(w);
    EXPECT_EQ(StateOf(w), Installed);
    // Both the device name and the installed name are taken from DeviceDesc.
    EXPECT_EQ(w.FDeviceName, "Kelvara Port for Orvenna 2");
    EXPECT_EQ(w.FInstalledName, "Kelvara Port for Orvenna 2");
    // The installed port is whatever the window's own parser makes of "COM2".
    EXPECT_EQ(w.FInstalledPort, w.ParsePortNumber("COM2"));
    w.ComposeMessageTextNumber(msgAlreadyInstalled, "Kelvara Port for Orvenna 2", w.FInstalledPort);
    EXPECT_EQ(w.StatusBar1->SimpleText(), std::string(w.FMessage));
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(ControllerTest, RegistryErrorDuringTheScanIsShownAndTheWindowStaysUsable)
{
    // The store is overwritten with text that is not a registry file, so reading it during the
    // scan fails.
    QFile store(QString::fromStdString(RegistryStorePath()));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("this is no registry\n[unclosed\n");
    store.close();
    TfrmDetect w;
    ShowAndScan(w);
    // The failure appears as an error box captioned with the application title, with an OK button
    // only.
    ASSERT_FALSE(Boxes.Shown.empty());
    EXPECT_EQ(Boxes.Shown.front().Caption, Application->Title);
    EXPECT_EQ(Boxes.Shown.front().Icon, BoxIcon::Error);
    EXPECT_EQ(Boxes.Shown.front().Buttons, BoxButtons::Ok);
    EXPECT_EQ(StateOf(w), Ready);
    EXPECT_EQ(w.StatusBar1->SimpleText(), "");
    // The list height formula still holds, which shows the layout pass ran after the error.
    EXPECT_EQ(w.rgComPorts->height(), (w.rgComPorts->Count() + 2) * w.FLineHeight) << "the second pass ran";
}

TEST_F(ControllerTest, TeardownReleasesInOrderAndTakesAboutASecond)
{
    TfrmDetect w;
    ShowAndScan(w);
    // FormDestroy is timed because releasing the window takes at least 990 milliseconds; the upper
    // limit of 10 seconds only guards against a hang.
    const auto start = std::chrono::steady_clock::now();
    w.FormDestroy(&w);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(990));
    EXPECT_LT(took, std::chrono::seconds(10));
    // Teardown sets the port list, the Detect button and FComPort to null.
    EXPECT_EQ(w.FPortList, nullptr);
    EXPECT_EQ(w.btnDetect, nullptr);
    EXPECT_EQ(w.FComPort, nullptr);
}

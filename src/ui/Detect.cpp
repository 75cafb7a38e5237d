// Construction, teardown and the toolkit events of the window.

#include "ui/Detect.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Process.h"
#include "platform/Timer.h"

TfrmDetect* frmDetect = nullptr;
bool InstallBusy = false;
bool UninstallBusy = false;

namespace {

QPushButton* MakeButton(QWidget* parent, int left, int top, int width, int height)
{
    auto* b = new QPushButton(parent);
    b->setGeometry(left, top, width, height);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmDetect::TfrmDetect(QWidget* owner)
    : QWidget(owner)
{
    std::memset(FMessage, 0, sizeof FMessage);
    FWaitTimerObject = std::make_unique<TTimer>([this] { Application->Dispatch([this] { WaitTimerFired(nullptr); }); });
    FQuietTimerObject
        = std::make_unique<TTimer>([this] { Application->Dispatch([this] { QuietTimerFired(nullptr); }); });

    // 1. The window and its controls, as the form describes them. The client area is the widget
    // itself; the window system adds the frame.
    setFont(WindowFont());
    resize(473, 295);
    FArrangedSize = size();
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    btnCancel = MakeButton(this, 72, 240, 75, 25);
    lbMessage = new TLabel(this);
    lbMessage->setGeometry(8, 8, 457, 41);
    rgComPorts = new TRadioGroup(this);
    rgComPorts->setGeometry(8, 72, 457, 81);
    btnClose = MakeButton(this, 392, 240, 75, 25);
    StatusBar1 = new TStatusBar(this);
    StatusBar1->setGeometry(0, 295 - 19, 473, 19);
    StatusBar1->SetShowHint(false);
    btnInstall = MakeButton(this, 232, 240, 75, 25);
    Animate1 = new TAnimate(this);
    Animate1->setGeometry(8, 224, 48, 45);
    Animate1->SetActive(false);
    Animate1->hide();
    btnUninstall = MakeButton(this, 312, 240, 75, 25);

    connect(btnCancel, &QPushButton::clicked, this,
        [this] { Application->Dispatch([this] { btnCancelClick(btnCancel); }); });
    connect(
        btnClose, &QPushButton::clicked, this, [this] { Application->Dispatch([this] { btnCloseClick(btnClose); }); });
    connect(btnInstall, &QPushButton::clicked, this,
        [this] { Application->Dispatch([this] { btnInstallClick(btnInstall); }); });
    connect(btnUninstall, &QPushButton::clicked, this,
        [this] { Application->Dispatch([this] { btnUninstallClick(btnUninstall); }); });
    rgComPorts->OnClick = [this] { Application->Dispatch([this] { rgComPortsClick(rgComPorts); }); };
    lbMessage->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers m, bool dbl, int x, int y) {
        Application->Dispatch([&] { lbMessageMouseDown(lbMessage, b, m, dbl, x, y); });
    };

    // 2.-4. Defaults.
    FExtraArgs.clear();
    FOnCancel = nullptr;
    FSetupProcess.reset();
    FLanguage = 0;
    FSetupMode = 2;
    FDisplayName = "Orvenna Kelvara";
    FInstalledName.clear();
    FInstalledPort = 0;
    FLaidOut = false;
    FLineHeight = 16;
    FCancelRequested = false;
    FTimerExpired = false;

    // 5.
    btnCancel->setEnabled(false);
    btnInstall->setEnabled(false);
    btnUninstall->setEnabled(false);

    // 6.
    FWaitTimer = nullptr;
    FPortList = std::make_unique<TStringList>();

    // 7. The Detect button, second in the tab order.
    btnDetect = MakeButton(this, 152, 240, 75, 25);
    connect(
        btnDetect, &QPushButton::clicked, this, [this] { Application->Dispatch([this] { DetectClick(btnDetect); }); });
    btnDetect->show();
    // Focus order: Cancel, Detect, Install, Uninstall, Close, then the port list's entries (the
    // group itself takes no focus; its entries are created last and so follow Close).
    setTabOrder(btnCancel, btnDetect);
    setTabOrder(btnDetect, btnInstall);
    setTabOrder(btnInstall, btnUninstall);
    setTabOrder(btnUninstall, btnClose);

    // 8.
    FDeviceName = "Kelvara Port for Orvenna";

    // 9. Serial-link defaults.
    FDataQuiet = false;
    FLogEnabled = false;
    FTraceEnabled = false;
    FRxRead = 0;
    FRxWrite = 0;
    FQuietTimer = nullptr;
    FComPort.reset();
    std::memset(FRxBuffer, 0xAA, sizeof FRxBuffer);

    // 10. Options.
    ParseCommandLine();

    // 11. Derived log and trace names.
    const std::string& exe = Application->ExeName;
    std::string stem = exe.size() >= 3 ? exe.substr(0, exe.size() - 3) : std::string();
    if (FLogEnabled)
        FLogFileName = stem + "LOG";
    if (FTraceEnabled)
        FTraceFileName = stem + "TRC";

    // 12.
    ApplyCaptions();
}

TfrmDetect::~TfrmDetect()
{
    if (!FDestroyed)
        FormDestroy(this);
    if (frmDetect == this)
        frmDetect = nullptr;
}

void TfrmDetect::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caFree;
    Application->Dispatch([&] { FormClose(this, action); });
    if (action == TCloseAction::caNone)
        event->ignore();
    else
        event->accept();
}

void TfrmDetect::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The start-up scan runs once at the first showing; it must not wait for an activation that
    // some window managers (and the offscreen platform) never send, nor lose out to the size
    // change that Qt reports first.
    if (!FLaidOut && !FActivationPending) {
        FActivationPending = true;
        QTimer::singleShot(0, this, [this] {
            FActivationPending = false;
            Application->Dispatch([this] { FormActivate(this); });
        });
    }
}

void TfrmDetect::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FLaidOut)
        Application->Dispatch([this] { FormActivate(this); });
}

void TfrmDetect::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignStatusBar();
    // The client-size setters raise FormResize themselves; the window system's later report of
    // the size they set raises nothing more.
    if (event->size() == FArrangedSize)
        return;
    FArrangedSize = event->size();
    // Before the first activation the window is not laid out yet: the start-up scan does it.
    if (FLaidOut)
        Application->Dispatch([this] { FormResize(this); });
}

void TfrmDetect::FormDestroy(QObject*)
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    StopWaitTimer();
    FPortList.reset();
    ReleaseComPort();
    delete btnDetect;
    btnDetect = nullptr;
}

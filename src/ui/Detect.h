#pragma once
// The utility's one window. It holds every piece of state: the options, the message buffer, the
// wait flags and timer, the port list, the serial port component with its receive ring, the
// handshake flag and the running setup program. The subsystems define its member functions in
// their own folders (app, discovery, detection, setup, ui).

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Detecttext.h"
#include "platform/SerialPort.h"

class QPushButton;
class TAnimate;
class TLabel;
class TProcess;
class TRadioGroup;
class TStatusBar;
class TTimer;

using TStringList = std::vector<std::string>;

// Guards of Install and Uninstall against being entered again while they run.
extern bool InstallBusy;
extern bool UninstallBusy;

class TfrmDetect : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDetect(QWidget* owner = nullptr);
    ~TfrmDetect() override;

    // ---- Controls (owned by the window) ---------------------------------------------------
    QPushButton* btnCancel = nullptr;
    TLabel* lbMessage = nullptr;
    TRadioGroup* rgComPorts = nullptr;
    QPushButton* btnClose = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QPushButton* btnInstall = nullptr;
    TAnimate* Animate1 = nullptr;
    QPushButton* btnUninstall = nullptr;

    // ---- Fields, in declaration order ----------------------------------------------------
    bool FLaidOut = false;
    int32_t FLineHeight = 16;
    bool FCancelRequested = false;
    bool FPhoneFound = false;
    bool FTimerExpired = false;
    int32_t FSelectedPort = 0;
    int32_t FInstalledPort = 0;
    int32_t FLanguage = 0;
    int32_t FSetupMode = 2;
    std::string FDisplayName;
    std::string FInstalledName;
    TTimer* FWaitTimer = nullptr;  // the wait timer while one runs, else none
    bool FDataQuiet = false;
    bool FLogEnabled = false;
    bool FTraceEnabled = false;
    std::string FLogFileName;
    std::string FTraceFileName;
    uint8_t FRxBuffer[256];
    int32_t FRxRead = 0;
    int32_t FRxWrite = 0;
    TTimer* FQuietTimer = nullptr;  // the quiet timer while one runs, else none
    std::unique_ptr<TApdComPort> FComPort;
    int32_t FRxMark = 0;
    std::unique_ptr<TStringList> FPortList;
    std::string FDeviceName;
    TMessageBuffer FMessage;
    QPushButton* btnDetect = nullptr;
    std::function<void(QObject* sender)> FOnCancel;
    std::unique_ptr<TProcess> FSetupProcess;
    std::string FExtraArgs;

    // Upper bound of the wait for a started setup program, in milliseconds.
    int FSetupWaitLimit = 180000;

    // ---- Start-up and options ------------------------------------------------------------
    struct NumberArg {
        int32_t Value;
        size_t Position;
    };
    struct StringArg {
        std::string Text;
        size_t Position;
    };
    void ParseCommandLine();
    NumberArg ReadNumberArg(size_t position);
    StringArg ReadStringArg(size_t position, int limit);
    std::u32string FCommandText;  // the text being walked by ParseCommandLine

    // ---- Message catalogue ---------------------------------------------------------------
    const char* GetMessageText(int id);
    void ComposeMessageText(int id, const std::string& text);
    void ComposeMessageNumber(int id, int32_t number);
    void ComposeMessageTextNumber(int id, const std::string& text, int32_t number);
    void ComposeMessageChars(int id, const char* chars);
    const char* CopyMessage(int id);

    // ---- Cooperative waits ---------------------------------------------------------------
    void StartWaitTimer(int ms);
    void StopWaitTimer();
    void WaitTimerFired(QObject* sender);
    void Delay(int ms);
    bool DelayOrCancel(int ms);
    bool WaitForData(int ms);
    // One turn of a wait loop: blocks until the next event and dispatches it. Every wait and
    // every own loop of the other subsystems turns through here.
    void ProcessMessages();

    // ---- Ports ---------------------------------------------------------------------------
    int ParsePortNumber(const std::string& text);
    void ListPorts(TStringList* list);
    bool PortExists(const std::string& name);
    bool PortNumberExists(int n);

    // ---- Serial link ---------------------------------------------------------------------
    bool CreateComPort();
    bool ConfigureComPort(int port, int baud, int16_t dataBits, TParity parity, int16_t stopBits);
    bool OpenComPort();
    bool CloseComPort();
    void ReleaseComPort();
    void StartQuietTimer(int ms);
    void QuietTimerFired(QObject* sender);
    void ComPortTriggerAvail(TApdComPort* sender, uint16_t count);
    int RxCount() const;

    // ---- Handshake and sweep -------------------------------------------------------------
    bool ProbePort(int n);
    void WakePhone();
    void ProcessFrames();
    void HandleFrame();
    bool MatchFrame(const uint8_t* frame, int length);
    void DetectClick(QObject* sender);

    // ---- Driver setup --------------------------------------------------------------------
    void btnInstallClick(QObject* sender);
    void btnUninstallClick(QObject* sender);
    int RunSetupProgram(std::string path, std::string arguments);
    void CancelSetupProgram();

    // ---- Window, captions and layout -----------------------------------------------------
    void ApplyCaptions();
    void FitButton(QPushButton* button);
    void WrapLabel(TLabel* label);
    void ArrangeControls();
    void FormResize(QObject* sender);
    void SetStatus(const std::string& text);
    void ShowStatusMessage(int id);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int w);
    void SetClientHeight(int h);

    // ---- Controller ----------------------------------------------------------------------
    enum class TCloseAction { caNone, caFree };
    void FormActivate(QObject* sender);
    void SelectPortFromList();
    void rgComPortsClick(QObject* sender);
    void EnableSelection(bool flag);
    void btnCancelClick(QObject* sender);
    void btnCloseClick(QObject* sender);
    void FormClose(QObject* sender, TCloseAction& action);
    void lbMessageMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                            bool doubleClick, int x, int y);
    void FormDestroy(QObject* sender);

    // ---- Window and layout (ui) ----------------------------------------------------------
    // Width of a text drawn on one line in a font, "&" included, and the height of one line.
    // Measuring goes through FMeasureText when it is set (tests use a font whose characters are
    // all one unit wide), else through the font's metrics.
    std::function<int(const QFont& font, std::string_view text)> FMeasureText;
    int TextWidth(const QFont& font, std::string_view text) const;
    int TextHeight(const QFont& font) const;
    // Keeps the status bar along the bottom edge at the full client width.
    void AlignStatusBar();
    // The client size that FormResize has last been raised for; the toolkit's own later report
    // of the same size raises nothing.
    QSize FArrangedSize{-1, -1};

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Wait bookkeeping that lets a wait begun inside another wait give the outer one its timer
    // back when it ends (see Waits.cpp).
    struct SavedWait {
        int Depth;
        bool Expired;
        std::chrono::steady_clock::time_point Deadline;
        int OwnerDepth;
    };
    void RestoreOuterWait();
    std::unique_ptr<TTimer> FWaitTimerObject;
    std::unique_ptr<TTimer> FQuietTimerObject;
    int FMessageDepth = 0;
    int FWaitTimerDepth = 0;
    std::vector<SavedWait> FSavedWaits;
    bool FDestroyed = false;
    bool FActivationPending = false;
};

extern TfrmDetect* frmDetect;

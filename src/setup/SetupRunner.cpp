// The driver setup runner: Install and Uninstall start the driver setup program DrvInst.exe that
// lies beside the utility, supervise it, report the outcome and end the program.

#include <QPushButton>
#include <cstring>
#include <sys/stat.h>

#include "discovery/Portmodem.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Process.h"
#include "platform/ProfileFile.h"
#include "platform/ShortPath.h"
#include "ui/Detect.h"

namespace {

// Path and command-line buffers hold 260 characters; texts are UTF-8, so characters are counted,
// not bytes.
constexpr size_t MaxPath = 260;

size_t CharCount(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string FirstChars(const std::string& s, size_t count)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == count)
            return s.substr(0, i);
    }
    return s;
}

std::string ExtractFilePath(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string SetupProgramPath() { return ExtractFilePath(Application->ExeName) + "DrvInst.exe"; }
std::string SettingsFile() { return ExtractFilePath(Application->ExeName) + "Kelvara.ini"; }

std::string SystemErrorText(int error)
{
    char buf[256];
    const char* text = ::strerror_r(error, buf, sizeof buf);
    std::string s = text ? text : "";
    if (s.empty())
        return "Failure error is " + std::to_string(error);
    return FirstChars(s, 255);
}

// What a run changes in the window, so that a run stopped before anything started can give the
// window back as it was.
struct WindowState {
    bool Install, Uninstall, Cancel, Close, Ports, Detect, AnimateVisible, AnimateActive;
    std::string Status;
};

WindowState SaveState(TfrmDetect* w)
{
    return {w->btnInstall->isEnabled(), w->btnUninstall->isEnabled(), w->btnCancel->isEnabled(),
            w->btnClose->isEnabled(),   w->rgComPorts->isEnabled(),   w->btnDetect->isEnabled(),
            w->Animate1->isVisible(),   w->Animate1->Active(),        w->StatusBar1->SimpleText()};
}

void RestoreState(TfrmDetect* w, const WindowState& s)
{
    w->Animate1->SetActive(s.AnimateActive);
    w->Animate1->setVisible(s.AnimateVisible);
    w->btnInstall->setEnabled(s.Install);
    w->btnUninstall->setEnabled(s.Uninstall);
    w->btnCancel->setEnabled(s.Cancel);
    w->rgComPorts->setEnabled(s.Ports);
    w->btnDetect->setEnabled(s.Detect);
    w->btnClose->setEnabled(s.Close);
    w->SetStatus(s.Status);
}

} // namespace

void TfrmDetect::btnInstallClick(QObject*)
{
    // An install never starts under a running uninstall: the uninstall would end the window.
    if (InstallBusy || UninstallBusy)
        return;
    if (FSelectedPort < 1 || FSelectedPort > 4) {
        Application->MessageBox(this, GetMessageText(msgInvalidPort), GetMessageText(msgError), BoxButtons::Ok,
                                BoxIcon::Error);
        return;
    }
    if (FDeviceName.empty()) {
        Application->MessageBox(this, GetMessageText(msgSelectDriver), GetMessageText(msgError), BoxButtons::Ok,
                                BoxIcon::Error);
        return;
    }

    WindowState before = SaveState(this);
    InstallBusy = true;
    btnInstall->setEnabled(false);
    btnUninstall->setEnabled(false);
    btnCancel->setEnabled(false);
    btnClose->setEnabled(false);
    EnableSelection(false);
    Animate1->setVisible(true);
    Animate1->SetActive(true);

    ComposeMessageTextNumber(msgInstalling, FDeviceName, FSelectedPort);
    SetStatus(FMessage);

    const std::string path = SetupProgramPath();
    const std::string arguments = "/M" + std::to_string(FSetupMode) + " /C" + std::to_string(FSelectedPort) +
                                  " /P\"" + FDeviceName + "\" /D\"" + FDisplayName + "\" /L" +
                                  std::to_string(FLanguage) + " " + FExtraArgs;

    int result;
    try {
        result = RunSetupProgram(path, arguments);
    } catch (const std::exception& e) {
        // The settings file could not be written and nothing was started: give the window back.
        RestoreState(this, before);
        InstallBusy = false;
        Application->ShowException(e);
        return;
    }

    if (result >= 0) {
        ShowStatusMessage(msgFinished);
    } else {
        ComposeMessageText(msgSetupRunError, path);
        Application->MessageBox(this, FMessage, GetMessageText(msgInstallError), BoxButtons::Ok, BoxIcon::Error);
    }

    btnClose->setEnabled(true);
    Animate1->SetActive(false);
    Animate1->setVisible(false);
    InstallBusy = false;
    btnClose->click();
}

void TfrmDetect::btnUninstallClick(QObject*)
{
    // An uninstall never starts under a running install: it would end the window under it.
    if (UninstallBusy || InstallBusy)
        return;

    WindowState before = SaveState(this);
    UninstallBusy = true;
    btnInstall->setEnabled(false);
    btnUninstall->setEnabled(false);
    btnDetect->setEnabled(false);
    btnCancel->setEnabled(false);
    btnClose->setEnabled(false);

    ComposeMessageText(msgUninstalling, FDeviceName);
    SetStatus(FMessage);

    const std::string path = SetupProgramPath();
    const std::string arguments = "/U /M" + std::to_string(FSetupMode) + " /L" + std::to_string(FLanguage);

    int result;
    try {
        result = RunSetupProgram(path, arguments);
    } catch (const std::exception& e) {
        RestoreState(this, before);
        UninstallBusy = false;
        Application->ShowException(e);
        return;
    }
    if (result < 0) {
        ComposeMessageText(msgSetupRunError, path);
        Application->MessageBox(this, FMessage, GetMessageText(msgError), BoxButtons::Ok, BoxIcon::Error);
    }

    // The registry entries go whatever the setup program did. The scan shows the errors it meets
    // inside a branch itself; a store that cannot be read at all fails before that, and is shown
    // here, so that the run still ends instead of leaving the window busy with Close off.
    try {
        TPortModemInfo info("Kelvara");
        info.RemoveInstalled();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }

    ShowStatusMessage(msgFinished);
    btnClose->setEnabled(true);
    UninstallBusy = false;
    btnClose->click();
}

int TfrmDetect::RunSetupProgram(std::string path, std::string arguments)
{
    if (!FileExists(path))
        return -1;

    const std::string folder = FirstChars(ExtractFilePath(path), MaxPath);
    std::string shortFolder;
    if (!ShortFolderForm(folder, shortFolder) || CharCount(shortFolder) >= MaxPath + 1) {
        ComposeMessageChars(msgShortPathError, folder.c_str());
        Application->MessageBox(this, FMessage, GetMessageText(msgError), BoxButtons::Ok, BoxIcon::Error);
        return -2;
    }

    std::string commandLine = shortFolder;
    if (!commandLine.empty() && commandLine.back() != '/')
        commandLine += '/';
    commandLine += ExtractFileName(path) + " " + arguments;

    // Recorded before the length test, so a refused command line is on record too.
    TIniFile(SettingsFile()).WriteString("RunApplication", "Command", commandLine);

    if (CharCount(commandLine) >= MaxPath) {
        ComposeMessageChars(msgCommandTooLong, commandLine.c_str());
        Application->MessageBox(this, FMessage, GetMessageText(msgError), BoxButtons::Ok, BoxIcon::Error);
        return -3;
    }

    int error = 0;
    std::unique_ptr<TProcess> process = TProcess::Start(commandLine, error);
    if (!process) {
        Application->MessageBox(this, commandLine + "\r\n" + SystemErrorText(error), GetMessageText(msgError),
                                BoxButtons::Ok, BoxIcon::Error);
        return -4;
    }

    // The previous setup program, if any, is handed to the reaper, never ended.
    FSetupProcess = std::move(process);
    FOnCancel = [this](QObject*) { CancelSetupProgram(); };
    btnCancel->setEnabled(true);

    // The pidfd's notifier wakes the loop when the program ends; the wait timer is the event that
    // is sure to come.
    StartWaitTimer(FSetupWaitLimit);
    while (!FSetupProcess->Ended() && !FSetupProcess->WaitFailed() && !FTimerExpired)
        ProcessMessages();
    StopWaitTimer();

    btnCancel->setEnabled(false);
    FOnCancel = nullptr;

    // A program still running after the limit is left running.
    return FSetupProcess->WaitFailed() ? -5 : 0;
}

void TfrmDetect::CancelSetupProgram()
{
    if (!btnCancel->isEnabled())
        return;
    btnCancel->setEnabled(false);
    FOnCancel = nullptr;
    ShowStatusMessage(msgCancelCaption);
    if (FSetupProcess)
        FSetupProcess->Terminate();
}

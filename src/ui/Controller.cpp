// The window's start-up scan and its reactions to the user.

#include <QPushButton>
#include <exception>
#include <memory>

#include "discovery/Portmodem.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "ui/Detect.h"

void TfrmDetect::FormActivate(QObject*)
{
    // Only the first activation scans; later ones (after a box, or switching back from another
    // program) find the window laid out and change nothing.
    if (FLaidOut)
        return;
    const char* title = GetMessageText(msgAppTitle);
    Application->Title = title ? title : "";
    FLineHeight = TextHeight(rgComPorts->font());
    rgComPorts->Clear();
    ShowStatusMessage(msgSearchingPorts);
    bool statusUnsettled = true;
    ArrangeControls();
    // The scan handles no input: show the laid-out window and its status before it starts.
    repaint();
    FInstalledPort = 0;
    try {
        ListPorts(FPortList.get());
        auto info = std::make_unique<TPortModemInfo>("Kelvara");
        if (info && info->FindInstalled()) {
            if (!info->FDescription.empty())
                FDeviceName = info->FDescription;
            FInstalledPort = ParsePortNumber(info->FPortText);
            FInstalledName = FDeviceName;
            ComposeMessageTextNumber(msgAlreadyInstalled, FInstalledName, FInstalledPort);
            SetStatus(FMessage);
            statusUnsettled = false;
            btnUninstall->setEnabled(true);
            btnInstall->setEnabled(false);
            EnableSelection(false);
        }
        info.reset();
        for (size_t i = 0; i < FPortList->size(); ++i) {
            const std::string entry = (*FPortList)[i];
            rgComPorts->Add(entry);
            // Selecting raises rgComPortsClick; with the list disabled it only disables Install.
            if (FInstalledPort >= 1 && FInstalledPort <= 4 && ParsePortNumber(entry) == FInstalledPort)
                rgComPorts->SetItemIndex(static_cast<int>(i));
        }
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    if (statusUnsettled)
        SetStatus("");
    // The port list has its entries now and takes its height.
    ArrangeControls();
}

void TfrmDetect::rgComPortsClick(QObject*)
{
    SelectPortFromList();
}

void TfrmDetect::SelectPortFromList()
{
    btnInstall->setEnabled(false);
    if (!rgComPorts->isEnabled())
        return;
    const int i = rgComPorts->ItemIndex();
    if (i < 0 || i >= rgComPorts->Count())
        return;
    const int p = ParsePortNumber(rgComPorts->Item(i));
    if (p < 1 || p > 4)
        return;
    FSelectedPort = p;
    ComposeMessageTextNumber(msgInstallOnPort, FDeviceName, p);
    btnInstall->setToolTip(QString::fromUtf8(FMessage));
    btnInstall->setEnabled(true);
    ComposeMessageTextNumber(msgSelectedOnPort, FDeviceName, p);
    SetStatus(FMessage);
}

void TfrmDetect::EnableSelection(bool flag)
{
    rgComPorts->setEnabled(flag);
    btnDetect->setEnabled(flag);
}

void TfrmDetect::btnCancelClick(QObject* sender)
{
    FCancelRequested = true;
    // The hook clears itself while it runs (CancelSetupProgram): call a copy, not the member.
    if (auto onCancel = FOnCancel)
        onCancel(sender);
}

void TfrmDetect::btnCloseClick(QObject*)
{
    close();
}

void TfrmDetect::FormClose(QObject*, TCloseAction& action)
{
    if (btnClose->isEnabled()) {
        action = TCloseAction::caFree;
        return;
    }
    // An operation runs: the close box asks it to stop, like Cancel, but leaves the window open.
    FCancelRequested = true;
    action = TCloseAction::caNone;
}

void TfrmDetect::lbMessageMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers shift, bool doubleClick, int, int)
{
    if (doubleClick && shift.testFlag(Qt::ControlModifier) && shift.testFlag(Qt::AltModifier))
        btnUninstall->setEnabled(!btnUninstall->isEnabled());
}

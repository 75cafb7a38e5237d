// The detection sweep behind the Detect button: probe every listed port in turn until the phone
// answers, then offer Install on that port.

#include <QPushButton>
#include <cstdio>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "ui/Detect.h"

void TfrmDetect::DetectClick(QObject*)
{
    if (!FPortList || FPortList->empty())
        return;
    if (Application->MessageBox(nullptr, GetMessageText(msgConnectPhone), GetMessageText(msgConfirmation),
                                BoxButtons::OkCancel, BoxIcon::Information) != BoxResult::Ok)
        return;

    FCancelRequested = false;
    btnCancel->setEnabled(true);
    btnClose->setEnabled(false);
    btnInstall->setEnabled(false);
    // An uninstall started inside the sweep's waits would share its wait timer and end the
    // program under it: Uninstall is off for the sweep and gets its state back afterwards.
    bool uninstallEnabled = btnUninstall->isEnabled();
    btnUninstall->setEnabled(false);
    Animate1->show();
    Animate1->SetActive(true);
    EnableSelection(false);

    auto restoreControls = [&] {
        EnableSelection(true);
        Animate1->SetActive(false);
        Animate1->hide();
        btnCancel->setEnabled(false);
        btnClose->setEnabled(true);
        btnUninstall->setEnabled(uninstallEnabled);
    };

    try {
        if (FLogEnabled)
            std::remove(FLogFileName.c_str());
        if (FTraceEnabled)
            std::remove(FTraceFileName.c_str());

        for (size_t i = 0; FPortList && i < FPortList->size(); ++i) {
            if (FCancelRequested)
                break;
            std::string name = (*FPortList)[i];
            rgComPorts->SetItemIndex(-1);
            for (int item = 0; item < rgComPorts->Count(); ++item) {
                if (rgComPorts->Item(item) == name) {
                    rgComPorts->SetItemIndex(item);
                    break;
                }
            }
            int n = ParsePortNumber(name);
            if (n >= 1 && n <= 4 && ProbePort(n)) {
                FSelectedPort = n;
                break;
            }
        }

        ReleaseComPort();
    } catch (...) {
        // An error no probe handles ends the sweep here. The port is given up and the window is
        // left usable and closable; the error itself goes on to the standard error box.
        try {
            ReleaseComPort();
        } catch (...) {
            FComPort.reset();
        }
        restoreControls();
        ComposeMessageText(msgInstallDevice, FDeviceName);
        btnInstall->setToolTip(QString::fromUtf8(FMessage));
        btnDetect->setFocus();
        throw;
    }

    if (!FPhoneFound) {
        rgComPorts->SetItemIndex(-1);
        Application->MessageBox(nullptr, GetMessageText(msgAutodetectFailed), GetMessageText(msgWarning),
                                BoxButtons::Ok, BoxIcon::Warning);
    }
    restoreControls();
    btnInstall->setEnabled(FPhoneFound);
    if (FPhoneFound) {
        ComposeMessageTextNumber(msgInstallOnPort, FDeviceName, FSelectedPort);
        btnInstall->setFocus();
    } else {
        ComposeMessageText(msgInstallDevice, FDeviceName);
        btnDetect->setFocus();
    }
    btnInstall->setToolTip(QString::fromUtf8(FMessage));
}

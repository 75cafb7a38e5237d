#include "ui/Detect.h"

#include <QPushButton>

#include "platform/Controls.h"

// Placeholder until the controller lands.
void TfrmDetect::FormActivate(QObject*) { if (!FLaidOut) ArrangeControls(); }
void TfrmDetect::SelectPortFromList() {}
void TfrmDetect::rgComPortsClick(QObject*) { SelectPortFromList(); }
void TfrmDetect::EnableSelection(bool flag) { rgComPorts->setEnabled(flag); btnDetect->setEnabled(flag); }
void TfrmDetect::btnCancelClick(QObject* sender) { FCancelRequested = true; if (FOnCancel) FOnCancel(sender); }
void TfrmDetect::btnCloseClick(QObject*) { close(); }
void TfrmDetect::FormClose(QObject*, TCloseAction& action)
{
    if (btnClose->isEnabled()) action = TCloseAction::caFree;
    else { FCancelRequested = true; action = TCloseAction::caNone; }
}
void TfrmDetect::lbMessageMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, bool, int, int) {}

#include "ui/Detect.h"

#include "platform/Controls.h"

// Placeholder until the layout lands.
void TfrmDetect::ApplyCaptions() {}
void TfrmDetect::FitButton(QPushButton*) {}
void TfrmDetect::WrapLabel(TLabel*) {}
void TfrmDetect::ArrangeControls() { FLaidOut = true; }
void TfrmDetect::FormResize(QObject*) { ArrangeControls(); }
void TfrmDetect::SetStatus(const std::string& text) { StatusBar1->SetSimpleText(text); }
void TfrmDetect::ShowStatusMessage(int id) { SetStatus(GetMessageText(id)); }
int TfrmDetect::ClientWidth() const { return width(); }
int TfrmDetect::ClientHeight() const { return height(); }
void TfrmDetect::SetClientWidth(int w) { resize(w, height()); }
void TfrmDetect::SetClientHeight(int h) { resize(width(), h); }

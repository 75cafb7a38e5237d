#include "ui/Detect.h"

// Placeholder until the serial link lands.
bool TfrmDetect::CreateComPort() { return false; }
bool TfrmDetect::ConfigureComPort(int, int, int16_t, TParity, int16_t) { return false; }
bool TfrmDetect::OpenComPort() { return false; }
bool TfrmDetect::CloseComPort() { return true; }
void TfrmDetect::ReleaseComPort() { CloseComPort(); FComPort.reset(); Delay(1000); }
void TfrmDetect::StartQuietTimer(int) {}
void TfrmDetect::QuietTimerFired(QObject*) {}
void TfrmDetect::ComPortTriggerAvail(TApdComPort*, uint16_t) {}
int TfrmDetect::RxCount() const { return FRxRead <= FRxWrite ? FRxWrite - FRxRead : 256 - FRxRead + FRxWrite; }

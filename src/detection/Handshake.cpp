#include "ui/Detect.h"

// Placeholder until the handshake lands.
bool TfrmDetect::ProbePort(int) { return false; }
void TfrmDetect::WakePhone() {}
void TfrmDetect::ProcessFrames() {}
void TfrmDetect::HandleFrame() {}
bool TfrmDetect::MatchFrame(const uint8_t*, int) { return false; }

#include "ui/Detect.h"

// Placeholder until the sweep lands.
void TfrmDetect::DetectClick(QObject*) {}

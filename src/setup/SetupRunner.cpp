#include "ui/Detect.h"

// Placeholder until the setup runner lands.
void TfrmDetect::btnInstallClick(QObject*) {}
void TfrmDetect::btnUninstallClick(QObject*) {}
int TfrmDetect::RunSetupProgram(std::string, std::string) { return -1; }
void TfrmDetect::CancelSetupProgram() {}

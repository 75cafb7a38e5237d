#include "ui/Detect.h"

// Placeholder until port discovery lands.
int TfrmDetect::ParsePortNumber(const std::string&) { return 0; }
void TfrmDetect::ListPorts(TStringList* list) { if (list) list->clear(); }
bool TfrmDetect::PortExists(const std::string&) { return false; }
bool TfrmDetect::PortNumberExists(int n) { return PortExists("COM" + std::to_string(n)); }

#include "ui/Detect.h"

// Placeholder until the option parser lands.
void TfrmDetect::ParseCommandLine() {}
TfrmDetect::NumberArg TfrmDetect::ReadNumberArg(size_t position) { return {0, position}; }
TfrmDetect::StringArg TfrmDetect::ReadStringArg(size_t position, int) { return {{}, position}; }

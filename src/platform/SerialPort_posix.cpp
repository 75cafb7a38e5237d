#include "platform/SerialPort.h"

// Placeholder until the device component lands.
std::unique_ptr<TApdComPort> CreateDeviceComPort() { return nullptr; }

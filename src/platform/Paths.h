#pragma once
// Where the machine's parts live on Linux.
//
// KELVARA_PREFIX (default ~/.kelvara) plays the machine: it holds the hardware registry store
// system.reg and the port map dosdevices/com1 ... dosdevices/com4, symbolic links to tty devices.
// A port without a link is the legacy device /dev/ttyS0 ... /dev/ttyS3.

#include <string>

std::string KelvaraPrefix();
std::string RegistryStorePath();
// The device behind COMn (1 to 9): the target of the link, or /dev/ttyS(n-1) without one.
// The link is not resolved; opening follows it.
std::string PortDevicePath(int n);

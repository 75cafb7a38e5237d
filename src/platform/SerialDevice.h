#pragma once
// Exclusive use of a serial device, shared by the port test and the serial port component so
// that a port the test accepts can really be opened next.
//
// A device counts as held by another program when it is locked with flock (the lock that root
// honours too, unlike TIOCEXCL), when its TIOCEXCL refuses our open, or when a UUCP lock file
// LCK..<name> in /var/lock, /run/lock or /tmp names a live process.

#include <string>

enum class DeviceFailure { None, Missing, Busy, Access, NotSerial, Other };

struct DeviceOpenError {
    DeviceFailure Kind = DeviceFailure::None;
    int Errno = 0;
    std::string Reason;  // the system's text, or why the device counts as busy
};

// Opens the device read/write, non-blocking, close-on-exec, without becoming its controlling
// terminal, and takes the exclusive flock. Returns the descriptor, or -1 with error filled in.
int OpenSerialDeviceExclusive(const std::string& path, DeviceOpenError* error);

// A message a user can act on: the port, the device behind it and what to do about the failure.
std::string DescribeDeviceError(const std::string& portName, const std::string& path, const DeviceOpenError& error);

#pragma once
// The error classes that platform components raise. Each carries a message a user can act on:
// the device or file concerned and the system's reason.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by the serial port component (open, close, read, write, log and trace files).
class EAPDException : public Exception {
public:
    using Exception::Exception;
};

// Raised by the registry store ("Invalid data type for '%s'", a malformed or unwritable store).
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Raised by the profile-file writer ("Unable to write to %s").
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

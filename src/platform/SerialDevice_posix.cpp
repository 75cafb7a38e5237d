/*
 * Decides whether a serial device may be taken, and takes it. A UUCP lock file naming a live
 * process other than ours refuses the device first; otherwise it is opened, checked to be a
 * terminal and locked with a non-blocking exclusive flock. Every refusal fills a DeviceOpenError,
 * whose kind DescribeDeviceError turns into advice, and each failure after open closes the
 * descriptor, so a caller gets either a held descriptor or -1.
 */
#include "platform/SerialDevice.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool ProcessAlive(long pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 only probes: success, or EPERM (the process exists but belongs to someone else),
    // means alive, and any other error means gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The pid in a UUCP lock file: ten ASCII digits (HDB), a binary int (old style) or the first
// line of a QLockFile. Anything unreadable counts as stale.
long LockFilePid(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return 0;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly sizeof(int) bytes whose first byte is neither a digit nor a space are read as a
    // binary pid; otherwise strtol reads leading decimal digits, and text with none gives 0.
    if (content.size() == sizeof(int) && (content[0] < '0' || content[0] > '9') && content[0] != ' ') {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        return binary;
    }
    return std::strtol(content.c_str(), nullptr, 10);
}

std::string UucpLockHolder(const std::string& path)
{
    char resolved[PATH_MAX];
    // Symlinks are resolved so the lock is looked up under the real node's name: a path leading to
    // /dev/ttyUSB0 checks LCK..ttyUSB0. When resolving fails, the given path is used.
    std::string real = ::realpath(path.c_str(), resolved) ? resolved : path;
    std::string name = real.substr(real.find_last_of('/') + 1);
    for (const char* dir : {"/var/lock", "/run/lock", "/tmp"}) {
        std::string lock = std::string(dir) + "/LCK.." + name;
        long pid = LockFilePid(lock);
        // Our own pid is skipped, so a lock file this process wrote does not make the device busy.
        if (pid != 0 && pid != ::getpid() && ProcessAlive(pid))
            return lock + " (process " + std::to_string(pid) + ")";
    }
    return {};
}

void Fail(DeviceOpenError* error, DeviceFailure kind, int err, std::string reason)
{
    if (error) {
        error->Kind = kind;
        error->Errno = err;
        error->Reason = std::move(reason);
    }
}

} // namespace

int OpenSerialDeviceExclusive(const std::string& path, DeviceOpenError* error)
{
    if (error)
        *error = {};
    // The UUCP check comes before open, so a device held that way is never opened at all.
    if (std::string holder = UucpLockHolder(path); !holder.empty()) {
        Fail(error, DeviceFailure::Busy, EBUSY, "locked by " + holder);
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        DeviceFailure kind = DeviceFailure::Other;
        if (err == ENOENT || err == ENXIO || err == ENODEV || err == ENOTDIR || err == ELOOP)
            kind = DeviceFailure::Missing;
        else if (err == EBUSY)
            kind = DeviceFailure::Busy;
        else if (err == EACCES || err == EPERM)
            kind = DeviceFailure::Access;
        Fail(error, kind, err, std::strerror(err));
        return -1;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        Fail(error, DeviceFailure::NotSerial, ENOTTY, "not a serial device");
        return -1;
    }
    // LOCK_NB makes a held flock fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        Fail(error, DeviceFailure::Busy, err, "in use by another program");
        return -1;
    }
    return fd;
}

std::string DescribeDeviceError(const std::string& portName, const std::string& path, const DeviceOpenError& error)
{
    std::string where = portName + " (" + path + ")";
    switch (error.Kind) {
    case DeviceFailure::Missing:
        return "The device " + where + " does not exist: " + error.Reason +
               ". Check the cable, or map the port to its device in the port map";
    case DeviceFailure::Busy:
        return "The device " + where + " is in use by another program: " + error.Reason +
               ". Close that program and try again";
    case DeviceFailure::Access:
        return "No access to the device " + where + ": " + error.Reason +
               ". Add your user to the serial devices' group (dialout on Debian) and log in again";
    case DeviceFailure::NotSerial:
        return "The device " + where + " is not a serial device";
    case DeviceFailure::Other:
    case DeviceFailure::None:
        break;
    }
    return "Cannot open " + where + ": " + error.Reason;
}

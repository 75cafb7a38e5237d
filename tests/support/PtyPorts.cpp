/*
 * Sets up pseudo-terminals and points each of the prefix's four dosdevices/comN links at either a
 * pty's slave side or a path that does not exist. PortMap owns the ptys it makes, keyed by port
 * number. Every relink unlinks first, because symlink fails when the name already exists.
 */
#include "support/PtyPorts.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty()
{
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    Slave = ::ptsname(Master);
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
    // Raw from the start, so nothing the test writes is echoed or held for a line end.
    int s = ::open(Slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0) {
        termios t{};
        ::tcgetattr(s, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
        ::close(s);
    }
}

Pty::~Pty() { Close(); }

void Pty::Close()
{
    if (Master >= 0)
        ::close(Master);
    // Resetting to -1 keeps the destructor from closing the descriptor a second time after an
    // explicit Close.
    Master = -1;
}

PortMap::PortMap(std::string prefix) : FPrefix(std::move(prefix))
{
    ::mkdir(FPrefix.c_str(), 0755);
    ::mkdir((FPrefix + "/dosdevices").c_str(), 0755);
    for (int n = 1; n <= 4; ++n)
        Dangling(n);
}

std::string PortMap::LinkPath(int n) const { return FPrefix + "/dosdevices/com" + std::to_string(n); }

void PortMap::Dangling(int n)
{
    ::unlink(LinkPath(n).c_str());
    if (::symlink((FPrefix + "/absent-com" + std::to_string(n)).c_str(), LinkPath(n).c_str()) != 0)
        throw std::runtime_error("cannot link " + LinkPath(n));
}

Pty& PortMap::AddPty(int n)
{
    auto pty = std::make_unique<Pty>();
    ::unlink(LinkPath(n).c_str());
    if (::symlink(pty->Slave.c_str(), LinkPath(n).c_str()) != 0)
        throw std::runtime_error("cannot link " + LinkPath(n));
    Pty& ref = *pty;
    // A second AddPty on the same number replaces the entry, so the earlier Pty is destroyed and
    // its master closed.
    Ptys[n] = std::move(pty);
    return ref;
}

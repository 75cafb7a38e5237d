// kelvara-phone: plays the phone on a pseudo-terminal linked into the port map.
//
//   kelvara-phone [--prefix DIR] [--port N] [--silent] [--noise] [--once]
//
// The slave side of a new pseudo-terminal becomes $prefix/dosdevices/comN (default prefix
// KELVARA_PREFIX or ~/.kelvara, default port 1). The program then reads what the utility sends:
// a probe frame is answered with the ready frame, a confirm frame is reported as the end of a
// successful handshake. --silent never answers, --noise streams bytes without pause (the phone
// still answers unless --silent), --once ends after the first confirm frame. Everything seen is
// printed; the line "ready COMn <device>" tells that the port can be used. On exit the link is
// pointed at a path that does not exist, so the port counts as absent instead of falling back to
// the machine's own serial device.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "detection/Frames.h"
#include "platform/Paths.h"

namespace {

volatile std::sig_atomic_t Stop = 0;
void OnSignal(int) { Stop = 1; }

std::string Hex(const uint8_t* data, size_t size)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", data[i]);
        s += b;
    }
    return s;
}

bool StartsWith(const std::vector<uint8_t>& buf, const TFrame& frame)
{
    return buf.size() >= FrameLength && std::memcmp(buf.data(), frame, FrameLength) == 0;
}

void WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
            if (Stop)
                return;
        }
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: kelvara-phone [--prefix DIR] [--port N] [--silent] [--noise] [--once]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string prefix;
    int port = 1;
    bool silent = false, noise = false, once = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--prefix" && i + 1 < argc)
            prefix = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (a == "--silent")
            silent = true;
        else if (a == "--noise")
            noise = true;
        else if (a == "--once")
            once = true;
        else
            return Usage();
    }
    if (port < 1 || port > 9)
        return Usage();
    if (!prefix.empty())
        ::setenv("KELVARA_PREFIX", prefix.c_str(), 1);
    prefix = KelvaraPrefix();

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("kelvara-phone: pseudo-terminal");
        return 1;
    }
    std::string slavePath = ::ptsname(master);
    // Hold the slave open ourselves: the utility opening and closing it then never hangs up the
    // line, and raw mode from the start keeps the terminal layer from echoing the phone's bytes.
    int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::perror("kelvara-phone: slave");
        return 1;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    std::string dir = prefix + "/dosdevices";
    ::mkdir(prefix.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    std::string link = dir + "/com" + std::to_string(port);
    ::unlink(link.c_str());
    if (::symlink(slavePath.c_str(), link.c_str()) != 0) {
        std::perror(("kelvara-phone: " + link).c_str());
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("ready COM%d %s%s%s\n", port, slavePath.c_str(), silent ? " silent" : "", noise ? " noise" : "");
    std::fflush(stdout);

    std::vector<uint8_t> pending;
    unsigned noiseByte = 0x30;
    int confirms = 0;
    while (!Stop) {
        pollfd p{master, POLLIN, 0};
        int r = ::poll(&p, 1, noise ? 5 : 200);
        if (r < 0 && errno != EINTR)
            break;
        if (noise) {
            // 40 bytes every 5 ms is more than the line carries: the utility never sees a pause.
            uint8_t burst[40];
            for (uint8_t& b : burst) {
                b = static_cast<uint8_t>(noiseByte);
                noiseByte = noiseByte >= 0x39 ? 0x30 : noiseByte + 1;
            }
            ssize_t n = ::write(master, burst, sizeof burst);
            (void)n;
        }
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        uint8_t buf[512];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            continue;
        pending.insert(pending.end(), buf, buf + n);
        while (pending.size() >= FrameLength) {
            if (StartsWith(pending, ProbeFrame)) {
                pending.erase(pending.begin(), pending.begin() + FrameLength);
                if (silent) {
                    std::printf("probe frame (silent: no answer)\n");
                } else {
                    WriteAll(master, ReadyFrame, FrameLength);
                    std::printf("probe frame; sent ready frame\n");
                }
            } else if (StartsWith(pending, ConfirmFrame)) {
                pending.erase(pending.begin(), pending.begin() + FrameLength);
                ++confirms;
                std::printf("confirm frame: handshake complete\n");
                if (once)
                    Stop = 1;
            } else {
                // Not a frame start: report the byte and look again one further on.
                std::printf("stray byte %s\n", Hex(pending.data(), 1).c_str());
                pending.erase(pending.begin());
            }
        }
        std::fflush(stdout);
    }

    // Absent from now on: a dangling link, never the machine's own /dev/ttyS device.
    ::unlink(link.c_str());
    std::string gone = dir + "/.absent-com" + std::to_string(port);
    if (::symlink(gone.c_str(), link.c_str()) != 0)
        std::perror(("kelvara-phone: " + link).c_str());
    std::printf("stopped after %d handshake(s)\n", confirms);
    std::fflush(stdout);
    ::close(slave);
    ::close(master);
    return 0;
}

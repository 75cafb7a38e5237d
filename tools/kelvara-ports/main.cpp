// kelvara-ports: lists the machine's serial devices and sets the port map
// ($KELVARA_PREFIX/dosdevices/com1 ... com4) without hand-made symbolic links.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"
#include "platform/SerialDevice.h"

namespace fs = std::filesystem;

namespace {

// Bounds both the digits PortArg accepts ('1' to '4') and the ports ShowMap walks. PortArg reads a
// single character, so a value above 9 could not be reached by it.
constexpr int PortCount = 4;
// Where a port made absent points: nothing ever exists there.
constexpr const char* NoDevice = "/nonexistent/kelvara-no-device";

void Usage()
{
    std::cout << "Usage: kelvara-ports [list]          list serial devices and the COM1-COM4 map\n"
                 "       kelvara-ports map COMn DEVICE  map COMn to DEVICE (a /dev/... path or name)\n"
                 "       kelvara-ports off COMn         make COMn absent\n"
                 "       kelvara-ports unmap COMn       remove the mapping (COMn is /dev/ttyS(n-1) again)\n"
                 "The map lives in $KELVARA_PREFIX/dosdevices (default ~/.kelvara/dosdevices).\n";
}

// Upper-cases a copy and drops a leading "COM", so "com3", "COM3" and "3" all give 3. Anything
// else gives 0, which main reports as an error. For example, "COM10" leaves "10", whose size is 2,
// so the result is 0.
int PortArg(const std::string& s)
{
    std::string t = s;
    for (auto& c : t)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t.rfind("COM", 0) == 0)
        t = t.substr(3);
    if (t.size() == 1 && t[0] >= '1' && t[0] < '1' + PortCount)
        return t[0] - '0';
    return 0;
}

// Gives the first line, or an empty string when the file cannot be opened, so a missing "type"
// file never compares equal to "0".
std::string ReadLine(const fs::path& p)
{
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

// Stable names under /dev/serial/by-id, keyed by the device they resolve to.
std::map<std::string, std::string> StableNames()
{
    // Keys are canonical device paths such as /dev/ttyUSB0, so ListDevices can look them up with
    // "/dev/" + name. A missing by-id folder only sets ec and yields an empty map, and entries
    // that fail to resolve are skipped.
    std::map<std::string, std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/serial/by-id", ec)) {
        std::error_code ec2;
        fs::path target = fs::canonical(e.path(), ec2);
        if (!ec2)
            names[target.string()] = e.path().string();
    }
    return names;
}

// Checks read and write access first, so a permission problem gets the group hint rather than an
// open failure. Only then does it try the exclusive open, telling Busy apart from other failures
// and closing the descriptor when the open succeeds.
std::string Status(const std::string& dev)
{
    if (::access(dev.c_str(), R_OK | W_OK) != 0)
        return std::string("no access (") + std::strerror(errno) +
               "): add your user to the device's group, dialout on Debian";
    DeviceOpenError err;
    int fd = OpenSerialDeviceExclusive(dev, &err);
    if (fd < 0) {
        if (err.Kind == DeviceFailure::Busy)
            return "busy: " + err.Reason;
        return "unavailable: " + err.Reason;
    }
    ::close(fd);
    return "free";
}

void ListDevices()
{
    auto stable = StableNames();
    std::cout << "Serial devices:\n";
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code overload means a missing /sys/class/tty lists nothing and prints "(none
    // found)" instead of throwing.
    for (const auto& e : fs::directory_iterator("/sys/class/tty", ec)) {
        fs::path sys = e.path();
        if (!fs::exists(sys / "device"))
            continue;  // virtual terminals and ptys have no device behind them
        std::string name = sys.filename().string();
        // The 8250 driver registers a fixed number of ports; an unknown UART type means none is there.
        if (name.rfind("ttyS", 0) == 0 && ReadLine(sys / "type") == "0")
            continue;
        found.push_back(name);
    }
    // The sort is plain string order, so ttyS10 comes before ttyS2.
    std::sort(found.begin(), found.end());
    if (found.empty())
        std::cout << "  (none found)\n";
    for (const auto& name : found) {
        std::string dev = "/dev/" + name;
        std::error_code ec2;
        // When the driver link cannot be read, the path is empty and so is its filename, which
        // prints as "unknown".
        std::string driver = fs::read_symlink("/sys/class/tty/" + name + "/device/driver", ec2).filename().string();
        std::cout << "  " << dev;
        if (auto it = stable.find(dev); it != stable.end())
            std::cout << "  " << it->second;
        std::cout << "\n      driver " << (driver.empty() ? "unknown" : driver) << ", " << Status(dev) << "\n";
    }
}

// Each port falls into one of three cases. A link to NoDevice shows as absent, any other link
// shows its target, and anything that is not a link shows PortDevicePath(n) as the default.
// fs::exists follows the link, so a target that is gone gets "(missing)".
void ShowMap()
{
    std::string dir = KelvaraPrefix() + "/dosdevices";
    std::cout << "Port map (" << dir << "):\n";
    for (int n = 1; n <= PortCount; ++n) {
        std::string link = dir + "/com" + std::to_string(n);
        std::error_code ec;
        std::cout << "  COM" << n << " -> ";
        if (fs::is_symlink(link, ec)) {
            std::string target = fs::read_symlink(link, ec).string();
            // Only the exact NoDevice text counts as absent; the dangling .absent-comN links that
            // kelvara-phone leaves show as their target marked "(missing)".
            if (target == NoDevice)
                std::cout << "(absent)\n";
            else
                std::cout << target << (fs::exists(link, ec) ? "" : "  (missing)") << "\n";
        } else {
            std::cout << PortDevicePath(n) << "  (default)\n";
        }
    }
}

// Replaces the link in one step, so a reader never sees the port unmapped halfway.
bool SetLink(int n, const std::string& target)
{
    std::string dir = KelvaraPrefix() + "/dosdevices";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::cerr << "kelvara-ports: cannot create " << dir << ": " << ec.message() << "\n";
        return false;
    }
    std::string link = dir + "/com" + std::to_string(n);
    // symlink will not overwrite, so a stale .new left by an earlier failed run is removed first.
    // rename then swaps the new link over the old one.
    std::string tmp = link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
        std::cerr << "kelvara-ports: cannot write " << link << ": " << std::strerror(errno) << "\n";
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "list") {
        ListDevices();
        ShowMap();
        return 0;
    }
    if (args[0] == "-h" || args[0] == "--help") {
        Usage();
        return 0;
    }
    const std::string& cmd = args[0];
    // The port is parsed before the command shape is checked, but a bad port is only reported once
    // the command and its argument count match.
    int n = args.size() >= 2 ? PortArg(args[1]) : 0;
    if ((cmd == "map" && args.size() == 3) || ((cmd == "off" || cmd == "unmap") && args.size() == 2)) {
        if (n == 0) {
            std::cerr << "kelvara-ports: " << args[1] << " is not one of COM1 to COM4\n";
            return 2;
        }
        if (cmd == "unmap") {
            std::string link = KelvaraPrefix() + "/dosdevices/com" + std::to_string(n);
            // ENOENT is accepted, so unmapping a port that already uses its default still
            // succeeds.
            if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
                std::cerr << "kelvara-ports: cannot remove " << link << ": " << std::strerror(errno) << "\n";
                return 1;
            }
            std::cout << "COM" << n << " -> " << PortDevicePath(n) << " (default)\n";
            return 0;
        }
        if (cmd == "off") {
            if (!SetLink(n, NoDevice))
                return 1;
            std::cout << "COM" << n << " is absent\n";
            return 0;
        }
        std::string dev = args[2];
        // A bare name such as ttyUSB0 becomes /dev/ttyUSB0, while anything containing a slash is
        // used as given.
        if (dev.find('/') == std::string::npos)
            dev = "/dev/" + dev;
        struct stat st {};
        // stat follows links, so a /dev/serial/by-id name is accepted when it resolves to a
        // character device. The map then stores that name itself, not the resolved device.
        if (::stat(dev.c_str(), &st) != 0) {
            std::cerr << "kelvara-ports: " << dev << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        if (!S_ISCHR(st.st_mode)) {
            std::cerr << "kelvara-ports: " << dev << " is not a character device\n";
            return 1;
        }
        // A relative symlink target would resolve against the dosdevices folder, so the path is
        // made absolute against the current directory first.
        if (!SetLink(n, fs::absolute(dev).string()))
            return 1;
        std::cout << "COM" << n << " -> " << dev << "\n";
        return 0;
    }
    Usage();
    return 2;
}

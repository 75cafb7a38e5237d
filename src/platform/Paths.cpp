#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string KelvaraPrefix()
{
    if (const char* p = std::getenv("KELVARA_PREFIX"); p && *p)
        return p;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = getpwuid(getuid()))
            home = pw->pw_dir;
    }
    return std::string(home ? home : "") + "/.kelvara";
}

std::string RegistryStorePath() { return KelvaraPrefix() + "/system.reg"; }

std::string PortDevicePath(int n)
{
    std::string link = KelvaraPrefix() + "/dosdevices/com" + std::to_string(n);
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0)
        return link;  // a dangling link stays here, so the port is absent rather than the legacy device
    return "/dev/ttyS" + std::to_string(n - 1);
}

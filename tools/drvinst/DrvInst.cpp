// DrvInst.exe: the driver setup program of the Kelvara soft modem.
//
//   DrvInst.exe /M<mode> /C<port> /P<device> /D<display> /L<language> [/S]
//   DrvInst.exe /U /M<mode> /L<language> [/S]
//
// The install form records the device in the hardware registry store of $KELVARA_PREFIX as a
// root-enumerated modem attached to COM<port>:
//
//   HKEY_LOCAL_MACHINE\Enum\Root\Modem\NNNN            DeviceDesc, FriendlyName, Mfg, Driver
//   HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\Modem\NNNN
//                                                      DriverDesc, AttachedTo, SetupMode
//
// A Kelvara device already there (a modem whose DeviceDesc or FriendlyName holds "Kelvara" in any
// letter case, the rule the utility finds it by) is replaced, so installing twice leaves one
// device. The uninstall form removes every such device with its driver key. /S keeps a successful
// run quiet. Switches begin with / or -, their letters in either case.
//
// Arguments are checked in full before the store is touched, and the store changes in one locked,
// crash-safe rewrite: a run either makes its whole change or none. Exit codes: 0 done, 1 the store
// could not be read or written, 2 bad arguments.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "platform/RegistryStore.h"

namespace {

const std::string EnumModem = "HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem";
const std::string ClassRoot = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class";

struct Request {
    bool Uninstall = false;
    bool Quiet = false;
    std::optional<long> Mode, Port, Language;
    std::optional<std::string> Device, Display;
};

bool ParseNumber(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-');
}

// Returns an error text, or empty when the arguments are good.
std::string Parse(int argc, char** argv, Request& r)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() < 2 || (a[0] != '/' && a[0] != '-'))
            return "unexpected argument \"" + a + "\"";
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
        std::string rest = a.substr(2);
        auto number = [&](std::optional<long>& field, const char* what) -> std::string {
            long v = 0;
            if (field)
                return std::string("/") + letter + " given twice";
            if (!ParseNumber(rest, v))
                return std::string("/") + letter + " needs " + what + ", not \"" + rest + "\"";
            field = v;
            return {};
        };
        auto text = [&](std::optional<std::string>& field) -> std::string {
            if (field)
                return std::string("/") + letter + " given twice";
            field = rest;
            return {};
        };
        std::string error;
        switch (letter) {
        case 'U':
            if (!rest.empty() || r.Uninstall)
                error = "unexpected argument \"" + a + "\"";
            r.Uninstall = true;
            break;
        case 'S':
            if (!rest.empty())
                error = "unexpected argument \"" + a + "\"";
            r.Quiet = true;
            break;
        case 'M': error = number(r.Mode, "a setup mode number"); break;
        case 'C': error = number(r.Port, "a port number 1 to 4"); break;
        case 'L': error = number(r.Language, "a language number"); break;
        case 'P': error = text(r.Device); break;
        case 'D': error = text(r.Display); break;
        default: error = "unknown switch \"" + a + "\"";
        }
        if (!error.empty())
            return error;
    }
    if (r.Uninstall) {
        if (r.Port || r.Device || r.Display)
            return "/U takes only /M, /L and /S";
        return {};
    }
    if (!r.Port)
        return "/C<port> is missing";
    if (*r.Port < 1 || *r.Port > 4)
        return "/C needs a port number 1 to 4, not " + std::to_string(*r.Port);
    if (!r.Device || r.Device->empty())
        return "/P<device name> is missing";
    return {};
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c -= 32;
    return s;
}

bool IsKelvaraDevice(const RegistryStore& store, const std::string& key)
{
    for (const char* name : {"DeviceDesc", "FriendlyName"}) {
        const RegValue* v = store.FindValue(key, name);
        if (v && (v->Type == RegValueType::String || v->Type == RegValueType::ExpandString) &&
            Upper(v->Text).find("KELVARA") != std::string::npos)
            return true;
    }
    return false;
}

// Removes every Kelvara modem and its driver key; returns how many.
int RemoveDevices(RegistryStore& store)
{
    int removed = 0;
    for (const std::string& name : store.SubKeyNames(EnumModem)) {
        std::string key = EnumModem + "\\" + name;
        if (!IsKelvaraDevice(store, key))
            continue;
        const RegValue* driver = store.FindValue(key, "Driver");
        if (driver && driver->Type == RegValueType::String && !driver->Text.empty())
            store.DeleteKey(ClassRoot + "\\" + driver->Text);
        store.DeleteKey(key);
        ++removed;
    }
    return removed;
}

std::string Instance(int n)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

void Install(RegistryStore& store, const Request& r)
{
    RemoveDevices(store);
    // The lowest number free both as a device instance and as a modem driver key.
    int n = 0;
    while (store.KeyExists(EnumModem + "\\" + Instance(n)) || store.KeyExists(ClassRoot + "\\Modem\\" + Instance(n)))
        ++n;
    const std::string key = EnumModem + "\\" + Instance(n);
    const std::string driver = "Modem\\" + Instance(n);
    const std::string port = "COM" + std::to_string(*r.Port);
    store.SetString(key, "DeviceDesc", *r.Device);
    store.SetString(key, "FriendlyName", *r.Device);
    store.SetString(key, "Mfg", r.Display.value_or(""));
    store.SetString(key, "Driver", driver);
    const std::string driverKey = ClassRoot + "\\" + driver;
    store.SetString(driverKey, "DriverDesc", *r.Device);
    store.SetString(driverKey, "AttachedTo", port);
    RegValue mode;
    mode.Name = "SetupMode";
    mode.Type = RegValueType::Dword;
    mode.Dword = static_cast<uint32_t>(r.Mode.value_or(2));
    store.SetValue(driverKey, mode);
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    std::string error = Parse(argc, argv, request);
    if (!error.empty()) {
        std::fprintf(stderr,
                     "DrvInst: %s\n"
                     "usage: DrvInst.exe /M<mode> /C<port> /P\"<device>\" /D\"<display>\" /L<language> [/S]\n"
                     "       DrvInst.exe /U /M<mode> /L<language> [/S]\n",
                     error.c_str());
        return 2;
    }
    const std::string file = RegistryStorePath();
    int removed = 0;
    try {
        ModifyRegistryStore(file, [&](RegistryStore& store) {
            if (request.Uninstall) {
                removed = RemoveDevices(store);
                return removed > 0;
            }
            Install(store, request);
            return true;
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "DrvInst: %s\n", e.what());
        return 1;
    }
    if (!request.Quiet) {
        if (request.Uninstall)
            std::printf(removed ? "DrvInst: removed %d device(s)\n" : "DrvInst: no device to remove\n", removed);
        else
            std::printf("DrvInst: %s installed on COM%ld\n", request.Device->c_str(), *request.Port);
    }
    return 0;
}

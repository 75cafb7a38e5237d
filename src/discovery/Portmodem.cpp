#include "discovery/Portmodem.h"

#include <QString>
#include <vector>

#include "platform/Application.h"

namespace {

const char* const kPortsBranch = "Enum\\Root\\Ports\\";
const char* const kModemBranch = "Enum\\Root\\Modem\\";
const char* const kSerenumBranch = "Enum\\SERENUM\\";
const char* const kClassKey = "System\\CurrentControlSet\\Services\\Class\\";

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return QString::fromStdString(text).toUpper().contains(QString::fromStdString(part).toUpper());
}

} // namespace

TPortModemInfo::TPortModemInfo(const std::string& searchText)
    : TPortModemInfo(searchText, std::make_unique<TRegistry>())
{
}

TPortModemInfo::TPortModemInfo(const std::string& searchText, std::unique_ptr<TRegistry> registry)
    : FRegistry(std::move(registry))
    , FSearchText(searchText)
{
}

TPortModemInfo::~TPortModemInfo() = default;

bool TPortModemInfo::FindInstalled()
{
    if (!FRegistry || FSearchText.empty())
        return false;
    FDescription.clear();
    FPortText.clear();
    FRegistry->SetRootKey(HKEY_LOCAL_MACHINE);
    if (FRegistry->OpenKey(kPortsBranch, false)) {
        FOverwrite = 1;
        if (ScanKey(false, false))
            return true;
    }
    FOverwrite = 0;
    if (FRegistry->OpenKey(kModemBranch, false) && ScanKey(false, false))
        return true;
    if (FRegistry->OpenKey(kSerenumBranch, false) && ScanKey(false, true))
        return true;
    return false;
}

bool TPortModemInfo::RemoveInstalled()
{
    if (!FRegistry || FSearchText.empty())
        return false;
    FDescription.clear();
    FPortText.clear();
    bool result = false;
    FRegistry->SetRootKey(HKEY_LOCAL_MACHINE);
    if (FRegistry->OpenKey(kPortsBranch, false)) {
        FOverwrite = 1;
        if (ScanKey(true, false))
            result = true;
    }
    FOverwrite = 0;
    if (FRegistry->OpenKey(kModemBranch, false) && ScanKey(true, false))
        result = true;
    if (FRegistry->OpenKey(kSerenumBranch, false) && ScanKey(true, true))
        result = true;
    return result;
}

// The branch key is current on entry; no key is current when the scan completes. An exception
// ends the scan with what it found so far and leaves the key current at that moment current, so
// the next branch, opened by a relative path, is looked for below it and not found.
bool TPortModemInfo::ScanKey(bool deleteMode, bool twoLevels)
{
    if (!FRegistry || FSearchText.empty())
        return false;
    FBranchPath = FRegistry->CurrentPath();
    FDeleteMode = deleteMode;
    bool found = false;
    std::vector<std::string> devices;
    std::vector<std::string> instances;
    try {
        FRegistry->GetKeyNames(devices);
        FRegistry->CloseKey();
        for (const std::string& device : devices) {
            if (FRegistry->OpenKey(FBranchPath, false) && FRegistry->OpenKey(device, false)) {
                if (!twoLevels) {
                    FDevicePath = device;
                    if (CheckDeviceKey(deleteMode))
                        found = true;
                } else {
                    // Only the first instance of a device-id key is examined.
                    FRegistry->GetKeyNames(instances);
                    for (size_t j = 0; j < instances.size(); ++j) {
                        FRegistry->CloseKey();
                        if (!FRegistry->OpenKey(FBranchPath, false) || !FRegistry->OpenKey(device, false))
                            break;
                        FDevicePath = instances[j];
                        if (FRegistry->OpenKey(instances[j], false)) {
                            FDevicePath = device + "\\" + instances[j];
                            if (CheckDeviceKey(deleteMode))
                                found = true;
                        }
                        FRegistry->CloseKey();
                        if (!deleteMode)
                            break;
                        if (!FRegistry->OpenKey(FBranchPath, false) || !FRegistry->OpenKey(device, false)
                            || FRegistry->HasSubKeys())
                            break;
                        // The instance is gone and was the last one: the device-id key goes too.
                        FRegistry->CloseKey();
                        if (FRegistry->OpenKey(FBranchPath, false))
                            DeleteSubKey(device);
                    }
                }
            }
            FRegistry->CloseKey();
        }
    } catch (const std::exception& e) {
        if (Application)
            Application->ShowException(e);
    }
    return found;
}

// The device key is current on entry. It stays current when the device did not match or has no
// "Driver" value; otherwise it is released.
bool TPortModemInfo::CheckDeviceKey(bool deleteMode)
{
    if (!FRegistry || FSearchText.empty())
        return false;
    FDeleteMode = deleteMode;
    bool matched = false;
    std::string description;
    if (FRegistry->ValueExists("DeviceDesc")) {
        description = FRegistry->ReadString("DeviceDesc");
        if (ContainsNoCase(description, FSearchText)) {
            matched = true;
            if (FDescription.empty() || FOverwrite)
                FDescription = description;
        }
    }
    if (!matched && FRegistry->ValueExists("FriendlyName")) {
        if (ContainsNoCase(FRegistry->ReadString("FriendlyName"), FSearchText)) {
            matched = true;
            if (FDescription.empty() || FOverwrite)
                FDescription = description;
        }
    }
    if (matched && FRegistry->ValueExists("Driver")) {
        std::string driver = FRegistry->ReadString("Driver");
        FRegistry->CloseKey();
        if (FRegistry->OpenKey(kClassKey, false)) {
            if (FDeleteMode) {
                // A driver text beginning with "\" would name a key from the root, outside the
                // class key: such a text is not a driver key and nothing is deleted for it.
                if (driver.empty() || driver[0] != '\\')
                    DeleteSubKey(driver);
            } else if (FRegistry->OpenKey(driver, false) && FRegistry->ValueExists("AttachedTo")) {
                std::string attachment = FRegistry->ReadString("AttachedTo");
                if (attachment.rfind("COM", 0) == 0 && (FPortText.empty() || FOverwrite))
                    FPortText = attachment;
            }
            FRegistry->CloseKey();
        }
        if (FDeleteMode && FRegistry->OpenKey(FBranchPath, false)) {
            DeleteSubKey(FDevicePath);
            FRegistry->CloseKey();
        }
    }
    return matched;
}

void TPortModemInfo::DeleteSubKey(const std::string& path)
{
    if (!FDeleteMode || !FRegistry || path.empty())
        return;
    if (FRegistry->KeyExists(path))
        FRegistry->DeleteKey(path);
}

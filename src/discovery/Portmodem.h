#pragma once
// TPortModemInfo: finds, or removes, the phone's device in the three hardware registry branches
// where installed devices are recorded: Enum\Root\Ports, Enum\Root\Modem and the serial
// enumerator's Enum\SERENUM (device-id keys holding instance keys), each device's driver key
// below System\CurrentControlSet\Services\Class telling the port it is attached to.
//
// Each use creates one object, calls one public operation and frees it. All operations move the
// one registry cursor FRegistry; which key is current on entry is part of each one's contract.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Registry.h"

class TPortModemInfo {
public:
    // Searches the machine's registry store for searchText.
    explicit TPortModemInfo(const std::string& searchText);
    // Uses the given registry cursor, which may be absent (then every operation returns false).
    TPortModemInfo(const std::string& searchText, std::unique_ptr<TRegistry> registry);
    virtual ~TPortModemInfo();
    TPortModemInfo(const TPortModemInfo&) = delete;
    TPortModemInfo& operator=(const TPortModemInfo&) = delete;

    // True if a device matched; FDescription and FPortText then hold what was found.
    bool FindInstalled();
    // Deletes the keys of matching devices in all three branches; true if any device matched.
    bool RemoveInstalled();

    std::unique_ptr<TRegistry> FRegistry;
    std::string FSearchText;
    std::string FDevicePath; // device key below the branch: "name", or "device-id\instance"
    std::string FBranchPath; // the branch as CurrentPath reported it when its scan began
    std::string FDescription; // "DeviceDesc" of the matching device
    std::string FPortText; // "AttachedTo" of its driver key, always beginning with "COM"
    uint8_t FDeleteMode = 0;
    uint8_t FOverwrite = 0; // a later match replaces the results (Ports branch only)

private:
    bool ScanKey(bool deleteMode, bool twoLevels);
    bool CheckDeviceKey(bool deleteMode);
    void DeleteSubKey(const std::string& path);
};

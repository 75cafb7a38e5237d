#pragma once
// TRegistry: a cursor over the hardware registry store (RegistryStorePath()), with the path rules
// of the Windows registry class the device scan was written against.
//
// Paths: one beginning with "\" is taken, without it, from the root key; any other from the
// current key if one is open, else from the root key. A trailing backslash names the same key.
// Key and value names match without regard to letter case.
//
// Every operation sees the store as it is on disk now (it is read again when the file changed),
// so a change made by another program meanwhile is seen, as it would be in the registry.
// Deletions go through ModifyRegistryStore and so keep what other programs changed meanwhile.
// A store that cannot be read or is malformed raises ERegistryException from any operation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum HKEY : uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
    HKEY_DYN_DATA = 0x80000006u,
};

class RegistryStore;

class TRegistry {
public:
    // The store is file; by default the machine's store. The root key starts as HKEY_CURRENT_USER.
    explicit TRegistry(std::string file = {});
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    // Choosing a different root releases the current key.
    void SetRootKey(HKEY root);

    // Opens the key at path; it becomes the current key. Creates it only when canCreate is set.
    // On failure nothing changes.
    bool OpenKey(const std::string& path, bool canCreate);
    // Releases the current key; the next relative path is taken from the root key.
    void CloseKey();
    // The current key's path as OpenKey built it: the opened path, or the previous CurrentPath,
    // "\" and the path when it was taken from an open key. Empty without a current key.
    const std::string& CurrentPath() const { return FCurrentPath; }

    // Names of the current key's sub-keys in store order; empty without a current key.
    void GetKeyNames(std::vector<std::string>& list);
    bool ValueExists(const std::string& name);
    // The text of a string value (plain or expandable), cut at its first NUL; an empty text for a
    // missing value or one without data. Raises ERegistryException "Invalid data type for '%s'"
    // for another type and "Failed to get data for '%s'" when the store cannot be read.
    std::string ReadString(const std::string& name);
    // True if OpenKey would succeed; the current key does not change.
    bool KeyExists(const std::string& path);
    // Deletes the key with its whole subtree; the current key stays current.
    bool DeleteKey(const std::string& path);
    bool HasSubKeys();

    // The full store path of the current key ("HKEY_LOCAL_MACHINE\..."), empty without one.
    const std::string& CurrentKeyPath() const { return FCurrentKey; }

private:
    bool Resolve(const std::string& path, std::string* full, std::string* shown) const;
    const RegistryStore& Store();

    std::string FFile;
    HKEY FRootKey = HKEY_CURRENT_USER;
    std::string FCurrentKey;
    std::string FCurrentPath;
    std::unique_ptr<RegistryStore> FCache;
    struct FileId {
        bool Exists = false;
        uint64_t Dev = 0, Ino = 0, Size = 0;
        int64_t MtimeSec = 0, MtimeNsec = 0;
        bool operator==(const FileId&) const = default;
    };
    FileId FCacheId;
};

// The store name of a root key ("HKEY_LOCAL_MACHINE").
std::string RootKeyName(HKEY root);

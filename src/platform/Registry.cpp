/*
 * Implements TRegistry over a store file rather than a live registry. Store() stats the file on
 * each call and parses it again only when its identity has changed; a missing file reads as an
 * empty store. Resolve turns a caller's path into the full store path and the path shown to
 * callers, and OpenKey, KeyExists and DeleteKey all go through it. Changes go through
 * ModifyRegistryStore, after which the cache is dropped. The current key is only a string, which
 * CloseKey clears.
 */
#include "platform/Registry.h"

#include "platform/FileReplace.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"

namespace {

// The store could not be read from disk (as opposed to being malformed).
class EStoreUnreadable : public ERegistryException {
public:
    using ERegistryException::ERegistryException;
};

// A read failure gets its own exception type so that ReadString can tell it apart from a malformed
// store.
std::string ReadWholeFile(const std::string& file)
{
    std::string text;
    if (int err = ReadFileContents(file, text); err != 0)
        throw EStoreUnreadable("Cannot read the registry store " + file + ": " + std::strerror(err));
    return text;
}

} // namespace

std::string RootKeyName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG";
    case HKEY_DYN_DATA:
        return "HKEY_DYN_DATA";
    }
    // A root value outside the enum falls back to the name of the default root.
    return "HKEY_CURRENT_USER";
}

TRegistry::TRegistry(std::string file)
    : FFile(file.empty() ? RegistryStorePath() : std::move(file))
{
}

TRegistry::~TRegistry()
{
    CloseKey();
}

void TRegistry::SetRootKey(HKEY root)
{
    // Setting the same root again keeps the current key open.
    if (root != FRootKey)
        CloseKey();
    FRootKey = root;
}

const RegistryStore& TRegistry::Store()
{
    FileId id;
    struct stat st { };
    if (::stat(FFile.c_str(), &st) == 0) {
        id.Exists = true;
        id.Dev = st.st_dev;
        id.Ino = st.st_ino;
        id.Size = static_cast<uint64_t>(st.st_size);
        id.MtimeSec = st.st_mtim.tv_sec;
        id.MtimeNsec = st.st_mtim.tv_nsec;
    } else if (errno != ENOENT) {
        throw EStoreUnreadable("Cannot read the registry store " + FFile + ": " + std::strerror(errno));
    }
    // Any difference in existence, device, inode, size or modification time causes a new parse. A
    // missing file gives an empty store, which stays cached until the file appears.
    if (!FCache || !(id == FCacheId)) {
        // The cache is emptied before parsing, so a parse that throws leaves no stale store behind
        // and the next call tries again.
        FCache.reset();
        auto store = std::make_unique<RegistryStore>(
            id.Exists ? RegistryStore::Parse(ReadWholeFile(FFile), FFile) : RegistryStore());
        FCache = std::move(store);
        FCacheId = id;
    }
    return *FCache;
}

bool TRegistry::Resolve(const std::string& path, std::string* full, std::string* shown) const
{
    // Example: with current key "HKEY_CURRENT_USER\Software" opened as "Software", the path "Foo\"
    // gives shown "Software\Foo\" and full "HKEY_CURRENT_USER\Software\Foo". The path "\" gives
    // the bare root name, and "a\\b" fails.
    bool relative = path.empty() || path[0] != '\\';
    std::string sub = relative ? path : path.substr(1);
    bool fromCurrent = relative && !FCurrentKey.empty();
    *shown = fromCurrent ? FCurrentPath + "\\" + sub : sub;
    if (!sub.empty() && sub.back() == '\\')
        sub.pop_back();
    std::string base = fromCurrent ? FCurrentKey : RootKeyName(FRootKey);
    if (sub.empty()) {
        *full = base;
        return true;
    }
    // Empty names (a doubled or leading backslash) name no key.
    if (sub.front() == '\\' || sub.find("\\\\") != std::string::npos)
        return false;
    *full = base + "\\" + sub;
    return true;
}

bool TRegistry::OpenKey(const std::string& path, bool canCreate)
{
    std::string full, shown;
    if (!Resolve(path, &full, &shown))
        return false;
    if (!Store().KeyExists(full)) {
        if (!canCreate)
            return false;
        ModifyRegistryStore(FFile, [&](RegistryStore& s) {
            s.CreateKey(full);
            return true;
        });
        // The cache is dropped so that the next read parses the store again and sees the new key.
        FCache.reset();
    }
    FCurrentKey = full;
    FCurrentPath = shown;
    return true;
}

void TRegistry::CloseKey()
{
    FCurrentKey.clear();
    FCurrentPath.clear();
}

void TRegistry::GetKeyNames(std::vector<std::string>& list)
{
    list.clear();
    if (!FCurrentKey.empty())
        list = Store().SubKeyNames(FCurrentKey);
}

bool TRegistry::ValueExists(const std::string& name)
{
    return !FCurrentKey.empty() && Store().FindValue(FCurrentKey, name) != nullptr;
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (FCurrentKey.empty())
        return {};
    const RegValue* v = nullptr;
    // Only a store that cannot be read is turned into this message; other exceptions pass through
    // unchanged.
    try {
        v = Store().FindValue(FCurrentKey, name);
    } catch (const EStoreUnreadable&) {
        throw ERegistryException("Failed to get data for '" + name + "'");
    }
    if (!v)
        return {};
    switch (v->Type) {
    case RegValueType::String:
    case RegValueType::ExpandString:
        // The text is cut at its first NUL, so "abc\0def" gives "abc". Text without a NUL is
        // returned whole.
        return v->Text.substr(0, v->Text.find('\0'));
    // A Dword, or a Binary or Other value with data, falls through to the invalid-type exception.
    case RegValueType::Dword:
        break;
    case RegValueType::Binary:
    case RegValueType::Other:
        if (v->Data.empty())
            return {}; // no data: sized as zero, read as an empty text
        break;
    }
    throw ERegistryException("Invalid data type for '" + name + "'");
}

bool TRegistry::KeyExists(const std::string& path)
{
    std::string full, shown;
    return Resolve(path, &full, &shown) && Store().KeyExists(full);
}

bool TRegistry::DeleteKey(const std::string& path)
{
    std::string full, shown;
    if (!Resolve(path, &full, &shown))
        return false;
    bool deleted = false;
    ModifyRegistryStore(FFile, [&](RegistryStore& s) {
        deleted = s.DeleteKey(full);
        return deleted;
    });
    // The cache is dropped whether or not anything was deleted.
    FCache.reset();
    return deleted;
}

bool TRegistry::HasSubKeys()
{
    return !FCurrentKey.empty() && !Store().SubKeyNames(FCurrentKey).empty();
}

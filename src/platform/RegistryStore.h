#pragma once
// The hardware registry store: a REGEDIT4 text file (by default $KELVARA_PREFIX/system.reg).
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Enum\Root\Modem\0000]
//   "DeviceDesc"="Kelvara Port for Orvenna"
//   "Flags"=dword:00000001
//
// Keys are full paths beginning with the root key's name, matched without regard to letter case.
// Sub-keys enumerate in file order. A rewrite keeps every key, value and comment it did not
// change, in place. The file is UTF-8; bytes that are not valid UTF-8 are read as code page 1252.
//
// Changes go through ModifyRegistryStore: under an exclusive lock on "<store>.lock" the store is
// read afresh, changed, written to a temporary file in the same folder, flushed and renamed over
// the store, so two programs changing the store at once both keep their changes and a crash
// leaves the old store whole. A store that does not exist is an empty registry; a malformed one
// raises ERegistryException naming the file and line and is never rewritten.
//
// A store holds keys and values only: deletion entries ("[-KEY]", "Name"=-) belong in files that
// are merged into it (MergeRegFile) and make a store malformed. A new store is written with LF
// line ends; an existing one keeps the line end of its first line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

enum class RegValueType { String, ExpandString, Dword, Binary, Other };

struct RegValue {
    std::string Name;        // empty for the key's default value ("@")
    RegValueType Type = RegValueType::String;
    std::string Text;        // String and ExpandString (ExpandString decoded from its bytes)
    uint32_t Dword = 0;      // Dword
    std::vector<uint8_t> Data; // Binary and Other: the raw bytes
    uint32_t OtherType = 0;    // Other: the registry type number, written as hex(N)
};

// The root keys a store path may begin with.
bool IsRegistryRootName(const std::string& name);

class RegistryStore {
public:
    RegistryStore();
    ~RegistryStore();
    RegistryStore(RegistryStore&&) noexcept;
    RegistryStore& operator=(RegistryStore&&) noexcept;

    // Parses REGEDIT4 text; source names the file in error messages.
    static RegistryStore Parse(const std::string& text, const std::string& source);
    std::string Serialize() const;

    bool KeyExists(const std::string& path) const;
    // Names of the direct sub-keys, in file order.
    std::vector<std::string> SubKeyNames(const std::string& path) const;
    // Values of a key in file order; empty when the key does not exist.
    std::vector<RegValue> Values(const std::string& path) const;
    const RegValue* FindValue(const std::string& path, const std::string& name) const;

    // Creates the key and any missing parents (new keys go to the end of the file).
    void CreateKey(const std::string& path);
    // Creates or replaces a value; the key is created when missing.
    void SetValue(const std::string& path, const RegValue& value);
    void SetString(const std::string& path, const std::string& name, const std::string& text);
    // Deletes the key with its whole subtree; false when it did not exist.
    bool DeleteKey(const std::string& path);
    // Deletes a value; false when it did not exist.
    bool DeleteValue(const std::string& path, const std::string& name);
    // Every key below path (not path itself), parents before children, siblings in file order.
    std::vector<std::string> KeysBelow(const std::string& path) const;
    // The root keys that hold at least one key, in file order.
    std::vector<std::string> RootNames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Reads the store (an empty one when the file does not exist); raises ERegistryException.
RegistryStore ReadRegistryStore(const std::string& file);

// Locks the store, reads it, runs change and, when change returns true, writes it back crash-safely
// before unlocking. Raises ERegistryException when the store is malformed or cannot be written.
void ModifyRegistryStore(const std::string& file, const std::function<bool(RegistryStore&)>& change);

// Applies a REGEDIT4 file as regedit imports it: "[KEY]" creates the key, values are set,
// "[-KEY]" deletes the key with its subtree, "Name"=- deletes the value. Raises
// ERegistryException naming source and line when the text is malformed; then nothing is applied.
void MergeRegFile(RegistryStore& store, const std::string& text, const std::string& source);

// The registry store's parser and writer. Any text either parses or raises ERegistryException.
// A parsed store that nobody changed writes back exactly the text it was read from (the store
// keeps every line it did not change); and a store rebuilt value by value through the API writes
// a text that parses to the same keys and values.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/RegistryStore.h"

namespace {

std::string Hex(const std::vector<uint8_t>& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every key and value in a fixed form, for comparing two stores.
std::string Listing(const RegistryStore& store, std::vector<std::string>* keys = nullptr)
{
    std::string out;
    for (const std::string& root : store.RootNames()) {
        // A root key always exists; it is listed when it holds something.
        std::vector<std::string> all = store.KeysBelow(root);
        if (!all.empty() || !store.Values(root).empty())
            all.insert(all.begin(), root);
        for (const std::string& key : all) {
            if (keys)
                keys->push_back(key);
            out += "[" + key + "]\n";
            for (const RegValue& v : store.Values(key)) {
                out += "  <" + v.Name + "> ";
                switch (v.Type) {
                case RegValueType::String:
                    out += "sz:" + v.Text;
                    break;
                case RegValueType::ExpandString:
                    out += "expand:" + v.Text;
                    break;
                case RegValueType::Dword:
                    out += "dword:" + std::to_string(v.Dword);
                    break;
                case RegValueType::Binary:
                    out += "binary:" + Hex(v.Data);
                    break;
                case RegValueType::Other:
                    out += "type" + std::to_string(v.OtherType) + ":" + Hex(v.Data);
                    break;
                }
                out += "\n";
            }
        }
    }
    return out;
}

bool ParseOrReject(const std::string& text, RegistryStore& store)
{
    try {
        store = RegistryStore::Parse(text, "fuzz.reg");
        return true;
    } catch (const ERegistryException&) {
        return false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\nParse raised %s\n", e.what());
        FUZZ_CHECK(false, "Parse raises nothing but ERegistryException");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegistryStore store;
    if (!ParseOrReject(text, store))
        return 0;

    // Unchanged, the store is its text; a text without the REGEDIT4 line (only comments and
    // blank lines) gets the line put in front, after a byte-order mark it begins with.
    const std::string written = store.Serialize();
    const std::string bom = "\xEF\xBB\xBF";
    const bool marked = text.starts_with(bom);
    const std::string head = marked ? bom : "", body = marked ? text.substr(bom.size()) : text;
    FUZZ_CHECK(
        written == text || written == head + "REGEDIT4\n\n" + body || written == head + "REGEDIT4\r\n\r\n" + body,
        "an unchanged store serializes to the text it was parsed from");

    std::vector<std::string> keys;
    const std::string listing = Listing(store, &keys);
    RegistryStore again;
    FUZZ_CHECK(ParseOrReject(written, again), "a serialized store parses again");
    FUZZ_CHECK(Listing(again) == listing, "a serialized store parses to the same keys and values");

    // The writer's own formatting: every key and value put into an empty store.
    RegistryStore rebuilt;
    for (const std::string& key : keys) {
        rebuilt.CreateKey(key);
        for (const RegValue& v : store.Values(key))
            rebuilt.SetValue(key, v);
    }
    const std::string formatted = rebuilt.Serialize();
    RegistryStore reread;
    if (!ParseOrReject(formatted, reread)) {
        std::fprintf(stderr, "\nRebuilt store:\n%s\n", formatted.c_str());
        FUZZ_CHECK(false, "a store written by the API parses");
    }
    FUZZ_CHECK(Listing(reread) == listing, "a store written by the API parses to the same keys and values");
    return 0;
}

// kelvara-reg: lists, exports and merges the hardware registry store ($KELVARA_PREFIX/system.reg),
// as regedit does for .reg files. Merges and deletions take the store's lock, so they are safe
// while the utility or the driver setup program runs.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/Paths.h"
#include "platform/RegistryStore.h"

namespace {

// Writes to standard error and returns 2. Run returns it for every unknown command or wrong
// argument count.
int Usage()
{
    std::cerr
        << "usage: kelvara-reg list [KEY]      keys below KEY (all keys without one)\n"
           "       kelvara-reg export [FILE]   the store as a REGEDIT4 file (to standard output without FILE)\n"
           "       kelvara-reg import FILE     merge a REGEDIT4 file into the store ([-KEY] and \"Name\"=- delete)\n"
           "       kelvara-reg delete KEY      delete a key with all its sub-keys\n"
           "The store is "
        << RegistryStorePath() << " (KELVARA_PREFIX chooses the folder).\n";
    return 2;
}

// Reads the whole file in binary mode. An unopenable file throws ERegistryException, which main
// turns into a message and exit code 1.
std::string ReadFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ERegistryException("Cannot read " + file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    std::string store = RegistryStorePath();
    if (command == "list" && argc <= 3) {
        RegistryStore s = ReadRegistryStore(store);
        if (argc == 3) {
            for (const auto& key : s.KeysBelow(argv[2]))
                std::cout << key << "\n";
        } else {
            // Without KEY, the keys below every root name are printed, root by root.
            for (const auto& root : s.RootNames())
                for (const auto& key : s.KeysBelow(root))
                    std::cout << key << "\n";
        }
        return 0;
    }
    if (command == "export" && argc <= 3) {
        std::string text = ReadRegistryStore(store).Serialize();
        if (argc == 2) {
            std::cout << text;
            return 0;
        }
        std::ofstream out(argv[2], std::ios::binary);
        out << text;
        out.close();
        // The stream is closed before it is checked, so a failure while flushing the last bytes is
        // also reported.
        if (!out)
            throw ERegistryException(std::string("Cannot write ") + argv[2]);
        return 0;
    }
    if (command == "import" && argc == 3) {
        // The file is read before ModifyRegistryStore is called, so an unreadable file throws
        // without the store being opened.
        std::string text = ReadFile(argv[2]);
        ModifyRegistryStore(store, [&](RegistryStore& s) {
            MergeRegFile(s, text, argv[2]);
            return true;
        });
        return 0;
    }
    if (command == "delete" && argc == 3) {
        bool deleted = false;
        // deleted is set inside the callback from DeleteKey's result. When it stays false, no such
        // key existed and the command exits with 1.
        ModifyRegistryStore(store, [&](RegistryStore& s) { return deleted = s.DeleteKey(argv[2]); });
        if (!deleted) {
            std::cerr << "kelvara-reg: no key " << argv[2] << "\n";
            return 1;
        }
        return 0;
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv)
{
    // Any std::exception thrown by the store functions or by ReadFile becomes one "kelvara-reg:"
    // line and exit code 1.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kelvara-reg: " << e.what() << "\n";
        return 1;
    }
}

/*
 * Tests the text registry store. Parse reads REGEDIT4 text into keys and values, which can be
 * queried and edited. Serialize writes them back, keeping untouched lines exactly as they were.
 * ModifyRegistryStore reads a file, runs a callback and writes the result back only when the
 * callback returns true. MergeRegFile applies an import text with its deletion entries. Forked
 * writers and the FileReplaceTesting::BeforeRename hook check concurrent writes and a writer
 * killed mid-write. Parse errors name the source and line.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileReplace.h"
#include "platform/RegistryStore.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {

// Returns the sorted names in folder without . and .. . The first test also drops any
// two-character name starting with a dot, while longer hidden names, such as a writer's temporary
// file, are kept.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
    ::closedir(d);
    // Sorting fixes the order the tests index into: '.' sorts before letters, so a leftover
    // ".system.reg.tmp-" file comes first.
    std::sort(names.begin(), names.end());
    return names;
}

// Root name used to list the store's top-level keys.
const char* const kHklm = "HKEY_LOCAL_MACHINE";

} // namespace

class RegistryStoreTest : public KelvaraTest {
protected:
    // The store file that ModifyRegistryStore and ReadRegistryStore work on, inside the test's
    // prefix.
    std::string Store() const { return Prefix() + "/system.reg"; }
};

TEST_F(RegistryStoreTest, ReadsEveryValueForm)
{
    // CRLF, a byte that is not UTF-8 (0xE9, cp1252 "é"), escapes, a default value, hex data
    // continued over lines, and one key given in two places.
    std::string text = "REGEDIT4\r\n"
                       "\r\n"
                       "; machine\r\n"
                       "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000]\r\n"
                       "\"DeviceDesc\"=\"Kelvara Port for Orvenna\"\r\n"
                       "\"Path\"=\"C:\\\\Windows\\\\\\\"x\\\"\"\r\n"
                       "@=\"default\"\r\n"
                       "\"Caf\xE9\"=\"Caf\xE9\"\r\n"
                       "\"Flags\"=dword:0000001F\r\n"
                       "\"Bin\"=hex:01,02,\\\r\n"
                       "  03,ff\r\n"
                       "\"Expand\"=hex(2):25,57,49,4e,25,00\r\n"
                       "\"Multi\"=hex(7):61,00,00\r\n"
                       "\"Empty\"=hex:\r\n"
                       "\r\n"
                       "[hkey_local_machine\\ENUM\\root\\modem\\0000\\]\r\n"
                       "\"deviceDESC\"=\"second wins\"\r\n";
    // The second argument labels the text; the error tests expect messages to name the label
    // together with a line number.
    RegistryStore s = RegistryStore::Parse(text, "test.reg");
    std::string key = "HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000";
    auto str = [&](const std::string& name) {
        const RegValue* v = s.FindValue(key, name);
        return v ? v->Text : std::string("<missing>");
    };
    // Names match in any case. The second header differs in case and has a trailing backslash but
    // is the same key, so its deviceDESC replaced the first DeviceDesc.
    EXPECT_EQ(str("DEVICEDESC"), "second wins");
    EXPECT_EQ(str("Path"), "C:\\Windows\\\"x\"");
    // The empty name finds the default value written as @.
    EXPECT_EQ(str(""), "default");
    // The byte that is not UTF-8 is read into a UTF-8 name and text, and is found by its UTF-8
    // spelling.
    EXPECT_EQ(str("Caf\u00e9"), "Caf\u00e9");
    EXPECT_EQ(s.FindValue(key, "Flags")->Type, RegValueType::Dword);
    EXPECT_EQ(s.FindValue(key, "Flags")->Dword, 0x1Fu);
    // The backslash at the end of a hex line joins the next line, giving four bytes in all.
    EXPECT_EQ(s.FindValue(key, "Bin")->Data, (std::vector<uint8_t> { 1, 2, 3, 0xff }));
    // hex(2) becomes ExpandString with its bytes as Text; the expected text shows the final zero
    // dropped.
    EXPECT_EQ(s.FindValue(key, "Expand")->Type, RegValueType::ExpandString);
    EXPECT_EQ(str("Expand"), "%WIN%");
    // hex(7) has no named type here, so it stays Other and keeps the number 7.
    EXPECT_EQ(s.FindValue(key, "Multi")->Type, RegValueType::Other);
    EXPECT_EQ(s.FindValue(key, "Multi")->OtherType, 7u);
    EXPECT_TRUE(s.FindValue(key, "Empty")->Data.empty());
    // Nine values: DeviceDesc, Path, default, Café, Flags, Bin, Expand, Multi and Empty. The
    // second deviceDESC replaces the first instead of adding a tenth.
    EXPECT_EQ(s.Values(key).size(), 9u);
    // An untouched store serializes to exactly what was read.
    EXPECT_EQ(s.Serialize(), text);
}

TEST_F(RegistryStoreTest, KeysEnumerateInFileOrderWithImpliedParents)
{
    RegistryStore s = RegistryStore::Parse("REGEDIT4\n"
                                           "[HKEY_LOCAL_MACHINE\\A\\Zeta\\1]\n"
                                           "[HKEY_LOCAL_MACHINE\\A\\alpha]\n"
                                           "[HKEY_LOCAL_MACHINE\\A\\ZETA\\0]\n"
                                           "[HKEY_LOCAL_MACHINE\\A\\Mid]\n",
        "t");
    // Subkeys are listed in order of first appearance, with the spelling first seen. Zeta comes
    // from Zeta\1, and ZETA\0 adds no new name. A never had a header of its own but exists as
    // their parent.
    EXPECT_EQ(s.SubKeyNames("HKEY_LOCAL_MACHINE\\A"), (std::vector<std::string> { "Zeta", "alpha", "Mid" }));
    EXPECT_EQ(s.SubKeyNames("hkey_local_machine\\a\\zeta\\"), (std::vector<std::string> { "1", "0" }));
    EXPECT_TRUE(s.KeyExists("HKEY_LOCAL_MACHINE\\A\\zeta"));
    EXPECT_TRUE(s.KeyExists("HKEY_LOCAL_MACHINE"));
    // Only whole names match. An empty part between two backslashes, or an unknown root, never
    // names a key.
    EXPECT_FALSE(s.KeyExists("HKEY_LOCAL_MACHINE\\A\\Zet"));
    EXPECT_FALSE(s.KeyExists("HKEY_LOCAL_MACHINE\\\\A"));
    EXPECT_FALSE(s.KeyExists("NOT_A_ROOT\\A"));
}

TEST_F(RegistryStoreTest, RewriteKeepsUntouchedLinesInPlace)
{
    std::string text = "REGEDIT4\r\n"
                       "; hand-written notes stay\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\Keep\\One]\r\n"
                       "\"A\"  =  \"spaced\"   \r\n"
                       "; about One\r\n"
                       "\"Old\"=\"x\"\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\Gone\\Device]\r\n"
                       "\"DeviceDesc\"=\"Kelvara\"\r\n"
                       "\r\n"
                       "; about Two, which follows\r\n"
                       "[HKEY_LOCAL_MACHINE\\Keep\\Two]\r\n"
                       "\"Bin\"=hex:01,\\\r\n"
                       "   02\r\n";
    RegistryStore s = RegistryStore::Parse(text, "t");
    // DeleteKey returns true because the key existed. Its header and values go, but the Gone key
    // it implied stays, so a Gone header is written where the block was.
    ASSERT_TRUE(s.DeleteKey("HKEY_LOCAL_MACHINE\\Gone\\Device"));
    // "old" finds "Old" in any case. The line is rewritten in place with the new spelling, escaped
    // quotes and the file's CRLF line ends.
    s.SetString("HKEY_LOCAL_MACHINE\\Keep\\One", "old", "new \"quoted\"");
    // A new value goes after the last line of its key, here after the continued hex line.
    s.SetString("HKEY_LOCAL_MACHINE\\Keep\\Two", "Added", "y");
    // A new key goes at the end of the file, followed by a blank line.
    s.SetString("HKEY_LOCAL_MACHINE\\New", "N", "z");
    EXPECT_EQ(s.Serialize(),
        "REGEDIT4\r\n"
        "; hand-written notes stay\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Keep\\One]\r\n"
        "\"A\"  =  \"spaced\"   \r\n"
        "; about One\r\n"
        "\"old\"=\"new \\\"quoted\\\"\"\r\n"
        "\r\n"
        // The parent of a deleted key stays a key.
        "[HKEY_LOCAL_MACHINE\\Gone]\r\n"
        "\r\n"
        "; about Two, which follows\r\n"
        "[HKEY_LOCAL_MACHINE\\Keep\\Two]\r\n"
        "\"Bin\"=hex:01,\\\r\n"
        "   02\r\n"
        "\"Added\"=\"y\"\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\New]\r\n"
        "\"N\"=\"z\"\r\n"
        "\r\n");
}

TEST_F(RegistryStoreTest, NewValuesRoundTrip)
{
    RegistryStore s;
    // Fields in the order the test reads them: name, type, text, dword, data, and the number of an
    // Other type.
    RegValue expand { "E", RegValueType::ExpandString, "%PATH%\\x", 0, {}, 0 };
    RegValue dword { "D", RegValueType::Dword, "", 0xDEADBEEF, {}, 0 };
    RegValue binary { "B", RegValueType::Binary, "", 0, std::vector<uint8_t>(40, 0xAB), 0 };
    RegValue other { "O", RegValueType::Other, "", 0, { 1, 2 }, 0x7 };
    std::string key = "HKEY_CURRENT_USER\\Software\\K";
    // Values come back in the order they were set, so the indexes below follow this list.
    for (const RegValue& v : { expand, dword, binary, other })
        s.SetValue(key, v);
    s.SetString(key, "Lines", "two\nlines");
    s.SetString(key, "", "d\u00e9faut");
    std::string text = s.Serialize();
    // rfind from 0 tests a prefix: a new store starts with the header and uses LF line ends.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\K]\n", 0), 0u) << text;
    RegistryStore back = RegistryStore::Parse(text, "t");
    auto values = back.Values(key);
    ASSERT_EQ(values.size(), 6u) << text;
    EXPECT_EQ(values[0].Text, "%PATH%\\x");
    EXPECT_EQ(values[0].Type, RegValueType::ExpandString);
    EXPECT_EQ(values[1].Dword, 0xDEADBEEFu);
    EXPECT_EQ(values[2].Data, binary.Data);
    EXPECT_EQ(values[3].OtherType, 7u);
    EXPECT_EQ(values[3].Data, other.Data);
    // A line break inside a string value must survive serializing and parsing.
    EXPECT_EQ(values[4].Text, "two\nlines");
    EXPECT_EQ(values[5].Text, "d\u00e9faut");
}

TEST_F(RegistryStoreTest, MalformedStoreNamesFileAndLineAndIsNeverRewritten)
{
    struct Case {
        const char* Name;
        std::string Text;
        // The 1-based line the error must name. For a continuation that ends the file, it is the
        // line where the value began; for a bad hex byte, it is the continuation line holding the
        // byte.
        int Line;
    } cases[] = {
        { "no header", "[HKEY_LOCAL_MACHINE\\A]\n", 1 },
        { "value before any key", "REGEDIT4\n\"A\"=\"b\"\n", 2 },
        { "unknown root", "REGEDIT4\n\n[HKEY_NOWHERE\\A]\n", 3 },
        { "empty key name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\A]\n", 2 },
        { "unclosed bracket", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2 },
        { "unclosed quote", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"b\n", 3 },
        { "text after value", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"b\" c\n", 3 },
        { "bad dword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=dword:123456789\n", 3 },
        { "bad hex byte", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\\\n  0g\n", 4 },
        { "continuation at end", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\\\n", 3 },
        { "stray line", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nA=b\n", 3 },
        // Deletion entries belong in files to import; in the store they would mean nothing.
        { "key deletion", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n", 2 },
        { "value deletion", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=-\n", 3 },
        // Zeros left by a crash; the text could not be written back whole either.
        { "NUL byte in a quoted text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"no\0end\"\n"s, 3 },
        { "NUL byte in a value name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\0\"=\"b\"\n"s, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileText(Store(), c.Text);
        try {
            ModifyRegistryStore(Store(), [](RegistryStore& s) {
                s.SetString("HKEY_LOCAL_MACHINE\\B", "x", "y");
                // Returning true asks for a write, so an unchanged file afterwards shows that the
                // parse error stopped it.
                return true;
            });
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_NE(std::string(e.what()).find(Store() + ", line " + std::to_string(c.Line) + ":"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ReadFileText(Store()), c.Text);
    }
}

TEST_F(RegistryStoreTest, StoreWithoutHeaderGetsItAfterItsByteOrderMark)
{
    // Only comments, or nothing, after a byte-order mark: the header goes after the mark, where
    // the store can be read again, and the comments stay.
    struct Case {
        const char* Name;
        std::string Text;
        std::string Begins;
    } cases[] = {
        { "mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBFREGEDIT4\n\n" },
        { "mark and a comment", "\xEF\xBB\xBF; notes\r\n", "\xEF\xBB\xBFREGEDIT4\r\n\r\n; notes\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileText(Store(), c.Text);
        ModifyRegistryStore(Store(), [](RegistryStore& s) {
            s.SetString("HKEY_LOCAL_MACHINE\\B", "x", "y");
            return true;
        });
        std::string written = ReadFileText(Store());
        // The header follows the mark and takes the file's line end, CRLF in the second case, with
        // a blank line before the kept comment.
        EXPECT_EQ(written.rfind(c.Begins, 0), 0u) << written;
        try {
            // Reading back proves the header sits where the parser accepts it.
            RegistryStore read = ReadRegistryStore(Store());
            const RegValue* v = read.FindValue("HKEY_LOCAL_MACHINE\\B", "x");
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->Text, "y");
        } catch (const ERegistryException& e) {
            ADD_FAILURE() << e.what() << "\n" << written;
        }
    }
}

TEST_F(RegistryStoreTest, MissingStoreIsEmptyAndItsFolderIsMadeOnWrite)
{
    std::string store = Prefix() + "/new/folder/system.reg";
    // A missing file reads as an empty store rather than raising.
    EXPECT_TRUE(ReadRegistryStore(store).SubKeyNames(kHklm).empty());
    ModifyRegistryStore(store, [](RegistryStore& s) {
        s.CreateKey("HKEY_LOCAL_MACHINE\\Enum");
        return true;
    });
    EXPECT_EQ(ReadFileText(store), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Enum]\n\n");
    // A change that reports nothing changed leaves the file alone.
    ModifyRegistryStore(store, [](RegistryStore& s) { return s.DeleteKey("HKEY_LOCAL_MACHINE\\None"); });
    EXPECT_EQ(ReadFileText(store), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Enum]\n\n");
}

TEST_F(RegistryStoreTest, MergeAppliesKeysValuesAndDeletions)
{
    RegistryStore s = RegistryStore::Parse("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A\\1]\n\"V\"=\"1\"\n\"W\"=\"1\"\n\n"
                                           "[HKEY_LOCAL_MACHINE\\B]\n",
        "store");
    // [-B] deletes B and the value line after it is ignored, "W"=- deletes one value, V is
    // replaced and C is created.
    MergeRegFile(s,
        "REGEDIT4\n"
        "[-HKEY_LOCAL_MACHINE\\B]\n"
        "\"Ignored\"=\"after a deletion\"\n"
        "[HKEY_LOCAL_MACHINE\\A\\1]\n"
        "\"V\"=\"2\"\n"
        "\"W\"=-\n"
        "[HKEY_LOCAL_MACHINE\\C]\n",
        "in.reg");
    EXPECT_EQ(s.FindValue("HKEY_LOCAL_MACHINE\\A\\1", "V")->Text, "2");
    EXPECT_EQ(s.FindValue("HKEY_LOCAL_MACHINE\\A\\1", "W"), nullptr);
    EXPECT_FALSE(s.KeyExists("HKEY_LOCAL_MACHINE\\B"));
    EXPECT_TRUE(s.KeyExists("HKEY_LOCAL_MACHINE\\C"));
    // Text without the REGEDIT4 header throws, and nothing from it reaches the store.
    EXPECT_THROW(MergeRegFile(s, "[HKEY_LOCAL_MACHINE\\D]\n", "in.reg"), ERegistryException);
    EXPECT_FALSE(s.KeyExists("HKEY_LOCAL_MACHINE\\D"));
}

// Two programs deleting different keys at once, many times over: both keep every change and a
// reader never sees a half-written store.
TEST_F(RegistryStoreTest, ConcurrentWritersKeepBothChanges)
{
    // Each child deletes its own 60 keys with one ModifyRegistryStore call per key, so the two
    // writers keep interleaving.
    const int rounds = 60;
    std::string text = "REGEDIT4\n\n; kept comment\n[HKEY_LOCAL_MACHINE\\Keep]\n\"V\"=\"1\"\n\n";
    for (int i = 0; i < rounds; ++i)
        for (const char* side : { "A", "B" })
            text += "[HKEY_LOCAL_MACHINE\\" + std::string(side) + "\\" + std::to_string(i) + "]\n\"V\"=\"x\"\n\n";
    WriteFileText(Store(), text);
    auto writer = [&](const char* side) {
        // The child ends with _exit, skipping the test framework's exit handling; its status is 1
        // if any call threw.
        pid_t pid = ::fork();
        if (pid == 0) {
            int rc = 0;
            try {
                for (int i = 0; i < rounds; ++i)
                    ModifyRegistryStore(Store(), [&](RegistryStore& s) {
                        return s.DeleteKey("HKEY_LOCAL_MACHINE\\" + std::string(side) + "\\" + std::to_string(i));
                    });
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        return pid;
    };
    pid_t a = writer("A");
    pid_t b = writer("B");
    int reads = 0;
    // Reads keep running while the children write, and every read must parse. A child's pid is set
    // to 0 once reaped, and the loop ends when both are 0.
    for (int done = 0; done < 2;) {
        EXPECT_NO_THROW(ReadRegistryStore(Store()));
        ++reads;
        done = 0;
        for (pid_t* p : { &a, &b }) {
            int status = 0;
            if (*p > 0 && ::waitpid(*p, &status, WNOHANG) == *p) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                *p = 0;
            }
            done += *p == 0;
        }
    }
    RegistryStore s = ReadRegistryStore(Store());
    // A and B remain as keys after all their subkeys are deleted; Keep, A, B is their file order.
    EXPECT_EQ(s.SubKeyNames(kHklm), (std::vector<std::string> { "Keep", "A", "B" }));
    EXPECT_TRUE(s.SubKeyNames("HKEY_LOCAL_MACHINE\\A").empty());
    EXPECT_TRUE(s.SubKeyNames("HKEY_LOCAL_MACHINE\\B").empty());
    EXPECT_EQ(
        ReadFileText(Store()).rfind("REGEDIT4\n\n; kept comment\n[HKEY_LOCAL_MACHINE\\Keep]\n\"V\"=\"1\"\n\n", 0), 0u);
    EXPECT_GT(reads, 0);
}

// A writer killed after writing its temporary file, before the rename: the store is the old
// one, whole; the next writer clears the leftover.
TEST_F(RegistryStoreTest, WriterKilledBeforeRenameLeavesOldStoreWhole)
{
    std::string old = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"1\"\n\n[HKEY_LOCAL_MACHINE\\B]\n";
    WriteFileText(Store(), old);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Runs in the child only: the hook kills it after its temporary file is written and before
        // the rename.
        FileReplaceTesting::BeforeRename = [](const std::string&) { ::raise(SIGKILL); };
        try {
            ModifyRegistryStore(Store(), [](RegistryStore& s) { return s.DeleteKey("HKEY_LOCAL_MACHINE\\A"); });
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Death by a signal shows that the hook ran.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileText(Store()), old);
    auto files = FilesIn(Prefix());
    ASSERT_EQ(files.size(), 3u); // the store, its lock, and the dead writer's temporary file
    // '.' sorts before 's', so the temporary file is the first of the three.
    EXPECT_EQ(files[0].rfind(".system.reg.tmp-", 0), 0u);
    EXPECT_TRUE(ReadRegistryStore(Store()).KeyExists("HKEY_LOCAL_MACHINE\\A"));

    // The next writer removes the leftover, so only the store and its lock remain.
    ModifyRegistryStore(Store(), [](RegistryStore& s) { return s.DeleteKey("HKEY_LOCAL_MACHINE\\B"); });
    EXPECT_EQ(FilesIn(Prefix()), (std::vector<std::string> { "system.reg", "system.reg.lock" }));
    // The dead writer's deletion of A was lost; only the deletion of B shows.
    EXPECT_EQ(ReadFileText(Store()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"1\"\n\n");
}

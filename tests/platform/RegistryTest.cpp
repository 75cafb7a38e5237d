/*
 * Tests TRegistry as a cursor over the text store. SetRootKey picks a root. OpenKey moves relative
 * to the current key, or from the root when the path starts with a backslash. CurrentPath keeps
 * the text built from the calls, while CurrentKeyPath gives the full key name. The fixture writes
 * the store before each test. The checks show that queries read the file each time, that keys are
 * created only on request, and which value types ReadString accepts.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "support/TestSupport.h"

class RegistryTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        // One key holds a value of each type ReadString is tried with. Ports\0001 has only a
        // subkey, and the HKEY_CURRENT_USER key serves the root switch.
        Write("REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0000]\n"
              "\"DeviceDesc\"=\"Kelvara\"\n"
              "\"Expand\"=hex(2):25,41,25,00\n"
              "\"Cut\"=hex(1):61,62,00,63,00\n"
              "\"Flags\"=dword:00000001\n"
              "\"Bytes\"=hex:01\n"
              "\"NoBytes\"=hex:\n"
              "\"NoBytesOther\"=hex(7):\n\n"
              "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0001]\n\n"
              "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0001\\Sub]\n\n"
              "[HKEY_CURRENT_USER\\Enum]\n");
    }
    // Overwrites the store file that TRegistry reads.
    void Write(const std::string& text) { std::ofstream(Prefix() + "/system.reg", std::ios::binary) << text; }
};

TEST_F(RegistryTest, OpenKeyResolvesPathsAndBuildsCurrentPath)
{
    struct Step {
        const char* Path;
        bool Opens;
        const char* CurrentPath; // after the call
        const char* Key; // the key that is current after the call
    };
    // One walk: each step starts where the previous one left the cursor.
    const Step steps[] = {
        { "Enum\\Root\\Ports\\", true, "Enum\\Root\\Ports\\", "HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports" },
        { "0001", true, "Enum\\Root\\Ports\\\\0001", "HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0001" },
        { "sub\\", true, "Enum\\Root\\Ports\\\\0001\\sub\\", "HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0001\\sub" },
        // Relative to the current key: there is no Enum below it; nothing changes.
        { "Enum\\Root\\Modem\\", false, "Enum\\Root\\Ports\\\\0001\\sub\\",
            "HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0001\\sub" },
        { "\\Enum\\Root", true, "Enum\\Root", "HKEY_LOCAL_MACHINE\\Enum\\Root" },
        { "Ports\\\\0000", false, "Enum\\Root", "HKEY_LOCAL_MACHINE\\Enum\\Root" },
        { "\\Missing", false, "Enum\\Root", "HKEY_LOCAL_MACHINE\\Enum\\Root" },
    };
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Path);
        EXPECT_EQ(reg.OpenKey(s.Path, false), s.Opens);
        EXPECT_EQ(reg.CurrentPath(), s.CurrentPath);
        EXPECT_EQ(reg.CurrentKeyPath(), s.Key);
    }
    // CloseKey empties CurrentPath, so the next OpenKey starts from the root.
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_TRUE(reg.OpenKey("Enum", false)); // from the root again
    EXPECT_EQ(reg.CurrentKeyPath(), "HKEY_LOCAL_MACHINE\\Enum");

    // Another root releases the current key; the same root keeps it.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentPath(), "Enum");
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_TRUE(reg.OpenKey("Enum", false));
    // The HKEY_CURRENT_USER root has Enum but no Enum\Root.
    EXPECT_FALSE(reg.OpenKey("\\Enum\\Root", false));
}

TEST_F(RegistryTest, NeverCreatesWithoutBeingAsked)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey("Enum\\New", false));
    EXPECT_FALSE(reg.KeyExists("Enum\\New"));
    // Opening with create set makes the key and writes it to the file at once.
    EXPECT_TRUE(reg.OpenKey("Enum\\New", true));
    EXPECT_TRUE(ReadRegistryStore(Prefix() + "/system.reg").KeyExists("HKEY_LOCAL_MACHINE\\Enum\\New"));
}

TEST_F(RegistryTest, ReadStringByValueType)
{
    struct Case {
        const char* Name;
        const char* Text; // the result, or the error's text
        bool Raises;
    } cases[] = {
        { "DeviceDesc", "Kelvara", false },
        { "devicedesc", "Kelvara", false },
        { "Expand", "%A%", false },
        { "Cut", "ab", false },
        { "Missing", "", false },
        { "NoBytes", "", false },
        { "NoBytesOther", "", false },
        { "Flags", "Invalid data type for 'Flags'", true },
        { "Bytes", "Invalid data type for 'Bytes'", true },
    };
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Enum\\Root\\Ports\\0000", false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(reg.ValueExists(c.Name), std::string(c.Name) != "Missing");
        try {
            EXPECT_EQ(reg.ReadString(c.Name), c.Text);
            EXPECT_FALSE(c.Raises);
        } catch (const ERegistryException& e) {
            EXPECT_TRUE(c.Raises);
            EXPECT_EQ(std::string(e.what()), c.Text);
        }
    }
}

TEST_F(RegistryTest, KeyQueriesAndDeletion)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Enum\\Root\\Ports", false));
    // GetKeyNames replaces the list, so "stale" must not survive.
    std::vector<std::string> names { "stale" };
    reg.GetKeyNames(names);
    EXPECT_EQ(names, (std::vector<std::string> { "0000", "0001" }));
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_TRUE(reg.KeyExists("0001\\Sub"));
    EXPECT_TRUE(reg.KeyExists("\\Enum\\Root"));
    // Without a leading backslash, KeyExists looks below the current key, and it never moves the
    // cursor.
    EXPECT_FALSE(reg.KeyExists("Enum"));
    EXPECT_EQ(reg.CurrentKeyPath(), "HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports");

    // Deleting a subkey removes its own subkeys too and leaves the current key as it was.
    EXPECT_TRUE(reg.DeleteKey("0001"));
    EXPECT_FALSE(reg.KeyExists("0001\\Sub"));
    EXPECT_EQ(reg.CurrentPath(), "Enum\\Root\\Ports");
    reg.GetKeyNames(names);
    EXPECT_EQ(names, std::vector<std::string> { "0000" });

    // A key deleted while current: it has no names and no values any more.
    ASSERT_TRUE(reg.OpenKey("0000", false));
    // The absolute path deletes the current key itself; the cursor keeps pointing at it and finds
    // nothing there.
    EXPECT_TRUE(reg.DeleteKey("\\Enum\\Root\\Ports\\0000"));
    EXPECT_FALSE(reg.ValueExists("DeviceDesc"));
    EXPECT_FALSE(reg.HasSubKeys());
    reg.CloseKey();
    // With no key open the list comes back empty, even though the root still has Enum.
    reg.GetKeyNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(RegistryTest, SeesChangesOfOtherPrograms)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Enum\\Root\\Ports\\0000", false));
    ASSERT_TRUE(reg.ValueExists("DeviceDesc"));
    ModifyRegistryStore(Prefix() + "/system.reg",
        [](RegistryStore& s) { return s.DeleteValue("HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0000", "DeviceDesc"); });
    // A change made through the store after OpenKey is seen, so TRegistry keeps no snapshot of the
    // values.
    EXPECT_FALSE(reg.ValueExists("DeviceDesc"));
}

TEST_F(RegistryTest, MalformedStoreRaisesWithFileAndLine)
{
    Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Enum]\nbroken\n");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    try {
        reg.OpenKey("Enum", false);
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find(Prefix() + "/system.reg, line 3"), std::string::npos) << e.what();
    }
}

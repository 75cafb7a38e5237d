/*
 * Tests the registry look-up and removal of installed port and modem entries. Small text helpers
 * build REGEDIT4 stores, which are written to system.reg under the test prefix before
 * TPortModemInfo searches them with a given text. Look-up cases check which of the Ports, Modem
 * and SERENUM branches is read, which match supplies the description and port, which error boxes
 * appear, and that the store's bytes stay unchanged. Removal cases hook
 * FileReplaceTesting::BeforeRename to capture the key list at each store write, then derive the
 * one key each write deleted. A final case shows that an empty search text or a null second
 * argument reads nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/FileReplace.h"
#include "discovery/Portmodem.h"
#include "platform/RegistryStore.h"
#include "support/TestSupport.h"

namespace {

// A device's Driver value names a subkey below this prefix, and that subkey's AttachedTo value
// holds the port text.
const std::string kClass = "System\\CurrentControlSet\\Services\\Class\\";

// Builds one section: the header, the value lines and a blank separator line. For example,
// Key("Enum\\Root\\Ports\\0000") gives the header line for that key followed by an empty line.
std::string Key(const std::string& path, const std::string& values = "")
{
    return "[HKEY_LOCAL_MACHINE\\" + path + "]\n" + values + "\n";
}

// Builds one quoted string value line. For example, Str("AttachedTo", "COM2") gives
// "AttachedTo"="COM2".
std::string Str(const std::string& name, const std::string& text)
{
    return "\"" + name + "\"=\"" + text + "\"\n";
}

// A device key; an empty text leaves its value out.
std::string Device(
    const std::string& path, const std::string& desc, const std::string& driver = "", const std::string& friendly = "")
{
    // Values are written in the order DeviceDesc, FriendlyName, Driver. Each one is left out when
    // its text is empty, so a match can rest on FriendlyName alone.
    return Key(path,
        (desc.empty() ? "" : Str("DeviceDesc", desc)) + (friendly.empty() ? "" : Str("FriendlyName", friendly))
            + (driver.empty() ? "" : Str("Driver", driver)));
}

// Builds the driver key below kClass that carries the port text in AttachedTo.
std::string Driver(const std::string& driver, const std::string& attachedTo)
{
    return Key(kClass + driver, Str("AttachedTo", attachedTo));
}

// A DeviceDesc the registry layer refuses to read as text.
std::string BadDevice(const std::string& path)
{
    // A dword stands where a string is expected, so reading DeviceDesc as text fails with "Invalid
    // data type for 'DeviceDesc'".
    return Key(path, "\"DeviceDesc\"=dword:00000001\n");
}

// Returns every key under HKEY_LOCAL_MACHINE with that prefix stripped, so it can be compared with
// the relative paths used in the cases.
std::vector<std::string> Keys(const RegistryStore& s)
{
    std::vector<std::string> keys;
    for (const auto& k : s.KeysBelow("HKEY_LOCAL_MACHINE"))
        keys.push_back(k.substr(std::string("HKEY_LOCAL_MACHINE\\").size()));
    return keys;
}

// Every store write, as the list of keys it leaves.
std::vector<std::vector<std::string>> gWrites;
// Receives the temporary file that is about to replace the store. It records the file's key list,
// so gWrites ends up holding the store's state after each write, in order.
void RecordWrite(const std::string& temp)
{
    gWrites.push_back(Keys(ReadRegistryStore(temp)));
}

} // namespace

class PortmodemTest : public KelvaraTest {
protected:
    void TearDown() override
    {
        // The hook is cleared so that it cannot outlive the test that set it.
        FileReplaceTesting::BeforeRename = nullptr;
        KelvaraTest::TearDown();
    }
    std::string Store() const { return Prefix() + "/system.reg"; }
    // Prepends the REGEDIT4 header. Binary mode keeps the bytes exactly as given, so Read can
    // compare them before and after.
    void Write(const std::string& text) { std::ofstream(Store(), std::ios::binary) << "REGEDIT4\n\n" << text; }
    std::string Read() const
    {
        std::ifstream in(Store(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The count is asserted first, so the loop never indexes past the boxes that were shown. Every
    // expected box must be an error box titled with the application title.
    void ExpectBoxes(const std::vector<std::string>& texts)
    {
        ASSERT_EQ(Boxes.Shown.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(Boxes.Shown[i].Text, texts[i]);
            EXPECT_EQ(Boxes.Shown[i].Caption, Application->Title);
            EXPECT_EQ(Boxes.Shown[i].Icon, BoxIcon::Error);
        }
    }
};

TEST_F(PortmodemTest, FindInstalledPicksBranchAndMatch)
{
    struct Case {
        const char* Name;
        std::string Store;
        bool Result;
        std::string Description;
        std::string Port;
        std::vector<std::string> Boxes;
    };
    const std::string badDesc = "Invalid data type for 'DeviceDesc'";
    // Matching is a case-insensitive substring test on DeviceDesc, then on FriendlyName, but the
    // reported description is always DeviceDesc. In Ports, a later match replaces the texts, and
    // the port changes only to an attachment beginning with upper-case COM. In Modem, the first
    // non-empty description and the first such attachment are kept, so " COM2" is skipped. In
    // SERENUM, only instance 0000 of each device-id key is looked at. A match in one branch stops
    // the later branches from being read.
    const Case cases[] = {
        { "no branch exists", "", false, "", "", {} },
        { "a Ports match ends the look-up before Modem is read",
            Device("Enum\\Root\\Ports\\0000", "Kelvara Port for Orvenna", "Ports\\0000") + Driver("Ports\\0000", "COM2")
                + BadDevice("Enum\\Root\\Modem\\0000"),
            true, "Kelvara Port for Orvenna", "COM2", {} },
        { "letter case and position do not matter", Device("Enum\\Root\\Ports\\0000", "Serial kELVARA link"), true,
            "Serial kELVARA link", "", {} },
        { "Ports: the last match's texts win",
            Device("Enum\\Root\\Ports\\0000", "Kelvara A", "Ports\\0000")
                + Device("Enum\\Root\\Ports\\0001", "Other", "Ports\\0001")
                + Device("Enum\\Root\\Ports\\0002", "Kelvara B", "Ports\\0002") + Driver("Ports\\0000", "COM1")
                + Driver("Ports\\0001", "COM3") + Driver("Ports\\0002", "COM4"),
            true, "Kelvara B", "COM4", {} },
        { "Ports: a later attachment not beginning with COM keeps the earlier one",
            Device("Enum\\Root\\Ports\\0000", "Kelvara A", "Ports\\0000")
                + Device("Enum\\Root\\Ports\\0001", "Kelvara B", "Ports\\0001") + Driver("Ports\\0000", "COM1")
                + Driver("Ports\\0001", "com3"),
            true, "Kelvara B", "COM1", {} },
        { "Ports: a last match by FriendlyName alone empties the description",
            Device("Enum\\Root\\Ports\\0000", "Kelvara A", "Ports\\0000")
                + Device("Enum\\Root\\Ports\\0001", "", "Ports\\0001", "KELVARA (COM4)") + Driver("Ports\\0000", "COM1")
                + Driver("Ports\\0001", "COM4"),
            true, "", "COM4", {} },
        { "FriendlyName is asked when DeviceDesc does not match; the description is still DeviceDesc",
            Device("Enum\\Root\\Modem\\0000", "Standard Modem", "", "Kelvara on COM1"), true, "Standard Modem", "",
            {} },
        { "Modem: the first non-empty description and the first COM attachment",
            Device("Enum\\Root\\Modem\\0000", "", "Modem\\0000", "Kelvara")
                + Device("Enum\\Root\\Modem\\0001", "Kelvara B", "Modem\\0001")
                + Device("Enum\\Root\\Modem\\0002", "Kelvara C", "Modem\\0002") + Driver("Modem\\0000", " COM2")
                + Driver("Modem\\0001", "COM3") + Driver("Modem\\0002", "COM4"),
            true, "Kelvara B", "COM3", {} },
        { "Modem is read when Ports has no match",
            Device("Enum\\Root\\Ports\\0000", "Communications Port")
                + Device("Enum\\Root\\Modem\\0000", "Kelvara M", "Modem\\0000") + Driver("Modem\\0000", "COM1"),
            true, "Kelvara M", "COM1", {} },
        { "a match whose driver key is missing has no port",
            Device("Enum\\Root\\Modem\\0000", "Kelvara", "Modem\\0009") + Driver("Modem\\0000", "COM1"), true,
            "Kelvara", "", {} },
        { "SERENUM: only the first instance is looked at",
            Device("Enum\\SERENUM\\DEV\\0000", "Other") + Device("Enum\\SERENUM\\DEV\\0001", "Kelvara", "Modem\\0001")
                + Driver("Modem\\0001", "COM2"),
            false, "", "", {} },
        { "SERENUM: the first device-id key with a matching first instance",
            Device("Enum\\SERENUM\\DEVA\\0000", "Kelvara S", "Modem\\0005")
                + Device("Enum\\SERENUM\\DEVB\\0000", "Kelvara T", "Modem\\0006") + Driver("Modem\\0005", "COM3")
                + Driver("Modem\\0006", "COM4"),
            true, "Kelvara S", "COM3", {} },
        { "SERENUM is not read after a Modem match",
            Device("Enum\\Root\\Modem\\0000", "Kelvara") + BadDevice("Enum\\SERENUM\\DEV\\0000"), true, "Kelvara", "",
            {} },
        { "a non-string DeviceDesc after a Ports match: true, and Modem is not read",
            Device("Enum\\Root\\Ports\\0000", "Kelvara A", "Ports\\0000") + BadDevice("Enum\\Root\\Ports\\0001")
                + Device("Enum\\Root\\Ports\\0002", "Kelvara C") + Driver("Ports\\0000", "COM1")
                + Device("Enum\\Root\\Modem\\0000", "Kelvara M"),
            true, "Kelvara A", "COM1", { badDesc } },
        { "a non-string DeviceDesc before any match: the following branches fail to open",
            BadDevice("Enum\\Root\\Ports\\0000") + Device("Enum\\Root\\Ports\\0001", "Kelvara A")
                + Device("Enum\\Root\\Modem\\0000", "Kelvara M") + Device("Enum\\SERENUM\\DEV\\0000", "Kelvara S"),
            false, "", "", { badDesc } },
        { "a non-string AttachedTo ends the scan of its branch",
            Device("Enum\\Root\\Modem\\0000", "Kelvara M", "Modem\\0000")
                + Key(kClass + "Modem\\0000", "\"AttachedTo\"=hex:43,4f\n")
                + Device("Enum\\SERENUM\\DEV\\0000", "Kelvara S"),
            false, "Kelvara M", "", { "Invalid data type for 'AttachedTo'" } },
    };
    // Every case rewrites the store and clears the boxes, so no case sees another's leftovers. The
    // bytes are captured before the look-up for the unchanged check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(c.Store);
        Boxes.Shown.clear();
        std::string before = Read();
        TPortModemInfo info("Kelvara");
        EXPECT_EQ(info.FindInstalled(), c.Result);
        EXPECT_EQ(info.FDescription, c.Description);
        EXPECT_EQ(info.FPortText, c.Port);
        ExpectBoxes(c.Boxes);
        EXPECT_EQ(Read(), before); // the look-up changes nothing
    }
}

TEST_F(PortmodemTest, RemoveInstalledDeletesInOrderAndKeepsTheRest)
{
    struct Case {
        const char* Name;
        std::string Store;
        bool Result;
        std::vector<std::string> Deleted; // one key per store write, in order
        std::vector<std::string> Kept;
        std::vector<std::string> Boxes;
    };
    // For each match, the driver key is deleted before its device key, each in its own store
    // write. An error in Ports ends the removal with false, while an error in Modem keeps what
    // Ports already removed. In the first case, the emptied SERENUM device-id key DEV goes in a
    // final write, while Enum\Root\Modem remains.
    const Case cases[] = {
        { "all three branches, driver key before device key",
            Device("Enum\\Root\\Ports\\0000", "Kelvara P", "Ports\\0000")
                + Device("Enum\\Root\\Ports\\0001", "Other", "Ports\\0001")
                + Device("Enum\\Root\\Modem\\0000", "Kelvara M", "Modem\\0000")
                + Device("Enum\\SERENUM\\DEV\\0000", "", "Modem\\0001", "Kelvara S") + Driver("Ports\\0000", "COM1")
                + Driver("Ports\\0001", "COM2") + Driver("Modem\\0000", "COM1") + Key(kClass + "Modem\\0000\\Init")
                + Driver("Modem\\0001", "COM3"),
            true,
            { kClass + "Ports\\0000", "Enum\\Root\\Ports\\0000", kClass + "Modem\\0000", "Enum\\Root\\Modem\\0000",
                kClass + "Modem\\0001", "Enum\\SERENUM\\DEV\\0000", "Enum\\SERENUM\\DEV" },
            { "Enum\\Root\\Ports\\0001", kClass + "Ports\\0001", "Enum\\Root\\Modem", "Enum\\SERENUM" }, {} },
        { "SERENUM: of two instances only the first goes",
            Device("Enum\\SERENUM\\DEV\\0000", "Kelvara", "Modem\\0001")
                + Device("Enum\\SERENUM\\DEV\\0001", "Kelvara", "Modem\\0002") + Driver("Modem\\0001", "COM1")
                + Driver("Modem\\0002", "COM2"),
            true, { kClass + "Modem\\0001", "Enum\\SERENUM\\DEV\\0000" },
            { "Enum\\SERENUM\\DEV\\0001", kClass + "Modem\\0002" }, {} },
        { "SERENUM: a match in the second instance only is not seen",
            Device("Enum\\SERENUM\\DEV\\0000", "Other", "Modem\\0001")
                + Device("Enum\\SERENUM\\DEV\\0001", "Kelvara", "Modem\\0002") + Driver("Modem\\0002", "COM2"),
            false, {}, { "Enum\\SERENUM\\DEV\\0001", kClass + "Modem\\0002" }, {} },
        { "a match without Driver stays and still counts", Device("Enum\\Root\\Ports\\0000", "Kelvara"), true, {},
            { "Enum\\Root\\Ports\\0000" }, {} },
        { "the device key goes even without a class key", Device("Enum\\Root\\Ports\\0000", "Kelvara", "Ports\\0000"),
            true, { "Enum\\Root\\Ports\\0000" }, { "Enum\\Root\\Ports" }, {} },
        { "the device key goes even without its driver key",
            Device("Enum\\Root\\Modem\\0000", "Kelvara", "Modem\\0009") + Driver("Modem\\0000", "COM1"), true,
            { "Enum\\Root\\Modem\\0000" }, { kClass + "Modem\\0000" }, {} },
        { "an error in Ports stops the whole removal",
            BadDevice("Enum\\Root\\Ports\\0000") + Device("Enum\\Root\\Modem\\0000", "Kelvara", "Modem\\0000")
                + Driver("Modem\\0000", "COM1"),
            false, {}, { "Enum\\Root\\Modem\\0000", kClass + "Modem\\0000" },
            { "Invalid data type for 'DeviceDesc'" } },
        { "an error in Modem keeps what Ports removed and spares SERENUM",
            Device("Enum\\Root\\Ports\\0000", "Kelvara", "Ports\\0000") + Driver("Ports\\0000", "COM1")
                + BadDevice("Enum\\Root\\Modem\\0000") + Device("Enum\\SERENUM\\DEV\\0000", "Kelvara"),
            true, { kClass + "Ports\\0000", "Enum\\Root\\Ports\\0000" }, { "Enum\\SERENUM\\DEV\\0000" },
            { "Invalid data type for 'DeviceDesc'" } },
        // A driver text from the root ("\Enum") would take the whole of Enum with it.
        { "a driver text beginning with a backslash deletes no driver key",
            Device("Enum\\Root\\Ports\\0000", "Kelvara", "\\Enum") + Device("Enum\\Root\\Modem\\0000", "Other"), true,
            { "Enum\\Root\\Ports\\0000" }, { "Enum\\Root\\Modem\\0000" }, {} },
    };
    // Set once for all cases; TearDown clears it.
    FileReplaceTesting::BeforeRename = RecordWrite;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(c.Store);
        Boxes.Shown.clear();
        gWrites.clear();
        std::vector<std::string> before = Keys(ReadRegistryStore(Store()));
        // The lower-case search text still matches mixed-case descriptions.
        TPortModemInfo info("kelvara");
        EXPECT_EQ(info.RemoveInstalled(), c.Result);
        ExpectBoxes(c.Boxes);
        std::vector<std::string> deleted;
        // For each recorded write, the keys present before but absent after are collected, and the
        // shortest of them is taken as the deleted key, because a deleted key takes its subkeys
        // with it. For example, deleting kClass+"Modem\\0000" also drops its Init subkey, but the
        // shorter name wins. A write that removes nothing records an empty string.
        for (const auto& after : gWrites) {
            std::string gone;
            for (const auto& k : before)
                if (std::find(after.begin(), after.end(), k) == after.end() && (gone.empty() || k.size() < gone.size()))
                    gone = k;
            deleted.push_back(gone);
            before = after;
        }
        EXPECT_EQ(deleted, c.Deleted);
        // Kept keys are checked against the final store on disk.
        RegistryStore now = ReadRegistryStore(Store());
        for (const auto& k : c.Kept)
            EXPECT_TRUE(now.KeyExists("HKEY_LOCAL_MACHINE\\" + k)) << k;
    }
}

TEST_F(PortmodemTest, GuardReadsNothing)
{
    // Any read of this store raises.
    std::ofstream(Store()) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\0000]\nbroken\n";
    std::string before = Read();
    {
        // With an empty search text, both calls return false without touching the broken store, so
        // nothing is raised and no box is shown.
        TPortModemInfo info("");
        EXPECT_FALSE(info.FindInstalled());
        EXPECT_FALSE(info.RemoveInstalled());
    }
    {
        // A null second argument guards the same way.
        TPortModemInfo info("Kelvara", nullptr);
        EXPECT_FALSE(info.FindInstalled());
        EXPECT_FALSE(info.RemoveInstalled());
    }
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Read(), before);
    // The same store with a search text is read, and its fault reaches the caller.
    TPortModemInfo info("Kelvara");
    // This fault escapes FindInstalled as an exception, whereas the data-type errors in the
    // earlier cases became error boxes.
    EXPECT_THROW(info.FindInstalled(), ERegistryException);
}

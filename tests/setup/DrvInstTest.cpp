// DrvInst.exe, the driver setup program, run as the utility runs it: a separate process on the
// test's own prefix.

#include <QProcess>

#include "discovery/Portmodem.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "setup/SetupTestSupport.h"

namespace {

// Key where each modem device gets a numbered subkey such as 0000.
const std::string EnumModem = "HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem";
// Root of the class keys; the device's Driver value names a subkey under it, as in Modem\0001.
const std::string ClassRoot = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class";

// Exit is the process's exit code, or -1 when it did not end normally; Err is everything it wrote
// to standard error.
struct Outcome {
    int Exit;
    std::string Err;
};

// Starts the program from BinDir and waits at most 10 s. Mapping an abnormal exit to -1 means a
// crash can never pass as exit 0.
Outcome RunDrvInst(const QStringList& args)
{
    QProcess p;
    p.start(QString::fromStdString(BinDir() + "/DrvInst.exe"), args);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError().toStdString()};
}

// Returns "<missing>" for an absent value, so a failed comparison prints readable text instead of
// dereferencing null.
std::string Str(const RegistryStore& s, const std::string& key, const std::string& name)
{
    const RegValue* v = s.FindValue(key, name);
    return v ? v->Text : "<missing>";
}

// Each switch is one process argument, so the blanks in /P and /D need no quoting here. For
// example, port 3 gives "/C3".
QStringList Install(int port)
{
    return {"/M2", QString("/C%1").arg(port), "/PKelvara Port for Orvenna", "/DOrvenna Kelvara", "/L0"};
}

} // namespace

// Uses the KelvaraTest fixture, whose store path RegistryStorePath() is read and written by both
// the program and the test.
class DrvInstTest : public KelvaraTest {};

TEST_F(DrvInstTest, InstallRecordsOneModemAndReinstallReplacesIt)
{
    // Someone else's modem stays where it is.
    WriteFile(RegistryStorePath(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000]\n"
                                   "\"DeviceDesc\"=\"Standard 56000 bps Modem\"\n\"Driver\"=\"Modem\\\\0000\"\n\n"
                                   "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Modem\\0000]\n"
                                   "\"AttachedTo\"=\"COM1\"\n");
    // Port 3 is a fresh install and port 2 a reinstall. After each run exactly 0000 and 0001 must
    // exist, with 0001 attached to the latest port and the foreign 0000 still on COM1.
    for (int port : {3, 2}) {
        SCOPED_TRACE(port);
        Outcome o = RunDrvInst(Install(port));
        ASSERT_EQ(o.Exit, 0) << o.Err;
        RegistryStore s = ReadRegistryStore(RegistryStorePath());
        // Reinstalling replaces the device's 0001 key in place; it never adds a 0002.
        EXPECT_EQ(s.SubKeyNames(EnumModem), (std::vector<std::string>{"0000", "0001"}));
        const std::string device = EnumModem + "\\0001";
        EXPECT_EQ(Str(s, device, "DeviceDesc"), "Kelvara Port for Orvenna");
        EXPECT_EQ(Str(s, device, "FriendlyName"), "Kelvara Port for Orvenna");
        EXPECT_EQ(Str(s, device, "Driver"), "Modem\\0001");
        EXPECT_EQ(Str(s, ClassRoot + "\\Modem\\0001", "AttachedTo"), "COM" + std::to_string(port));
        EXPECT_EQ(Str(s, ClassRoot + "\\Modem\\0000", "AttachedTo"), "COM1");
        // What the setup program records is what the utility finds at its start.
        TPortModemInfo info("Kelvara");
        // TPortModemInfo looks the device up in the same store, so this ties the program's records
        // to what the utility reads.
        ASSERT_TRUE(info.FindInstalled());
        EXPECT_EQ(info.FDescription, "Kelvara Port for Orvenna");
        EXPECT_EQ(info.FPortText, "COM" + std::to_string(port));
    }

    // /U removes the device's Enum and Class keys and leaves the foreign 0000 keys in place.
    Outcome o = RunDrvInst({"/U", "/M2", "/L0"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    RegistryStore s = ReadRegistryStore(RegistryStorePath());
    EXPECT_EQ(s.SubKeyNames(EnumModem), (std::vector<std::string>{"0000"}));
    EXPECT_FALSE(s.KeyExists(ClassRoot + "\\Modem\\0001"));
    EXPECT_TRUE(s.KeyExists(ClassRoot + "\\Modem\\0000"));
    EXPECT_FALSE(TPortModemInfo("Kelvara").FindInstalled());
}

TEST_F(DrvInstTest, BadArgumentsLeaveTheStoreAlone)
{
    struct Case {
        const char* Name;
        QStringList Args;
    };
    // Each case must be rejected with exit code 2 and a message that starts with "DrvInst: " and
    // contains a usage text.
    const Case cases[] = {
        {"no arguments", {}},
        {"no port", {"/M2", "/PKelvara Port for Orvenna", "/DOrvenna Kelvara", "/L0"}},
        {"port outside 1 to 4", {"/M2", "/C5", "/PKelvara Port for Orvenna", "/L0"}},
        {"port not a number", {"/M2", "/Cx", "/PKelvara Port for Orvenna", "/L0"}},
        {"empty device name", {"/M2", "/C2", "/P", "/L0"}},
        {"unknown switch", {"/M2", "/C2", "/PKelvara Port for Orvenna", "/X"}},
        {"switch given twice", {"/M2", "/C2", "/C3", "/PKelvara Port for Orvenna"}},
        {"word without a switch", {"/M2", "/C2", "/PKelvara", "Port"}},
        {"uninstall with install switches", {"/U", "/M2", "/C2", "/L0"}},
    };
    // The comment line shows whether the file was rewritten at all, because the check compares the
    // raw text.
    const std::string before = "REGEDIT4\n\n; kept byte for byte\n[HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000]\n"
                               "\"DeviceDesc\"=\"Kelvara Port for Orvenna\"\n";
    WriteFile(RegistryStorePath(), before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Outcome o = RunDrvInst(c.Args);
        EXPECT_EQ(o.Exit, 2);
        EXPECT_EQ(o.Err.rfind("DrvInst: ", 0), 0u) << o.Err;
        EXPECT_NE(o.Err.find("usage:"), std::string::npos) << o.Err;
        // Comparing bytes rather than parsed keys shows that the store was not even rewritten with
        // the same content.
        EXPECT_EQ(ReadFileText(RegistryStorePath()), before);
    }
}

// The setup program installing again and again while the utility deletes other keys of the same
// store one by one: the store's lock keeps every change of both.
TEST_F(DrvInstTest, InstallsWhileTheUtilityRemovesOtherKeys)
{
    // Forty keys, Ports\1000 to Ports\1039, for this process to delete while installs run.
    const int keys = 40;
    std::string text = "REGEDIT4\n\n";
    for (int i = 0; i < keys; ++i)
        text += "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports\\" + std::to_string(1000 + i) +
                "]\n\"DeviceDesc\"=\"Communications Port\"\n\n";
    WriteFile(RegistryStorePath(), text);

    QProcess installs;
    // Runs the program twenty times in a row, cycling through ports 1 to 4. "$0" is the program
    // path passed after the script, and "|| exit 1" stops at the first failed run so that the exit
    // code reports it.
    installs.start("/bin/sh", {"-c",
                               "for p in 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4; do"
                               " \"$0\" /M2 /C$p '/PKelvara Port for Orvenna' '/DOrvenna Kelvara' /L0 /S || exit 1;"
                               " done",
                               QString::fromStdString(BinDir() + "/DrvInst.exe")});
    ASSERT_TRUE(installs.waitForStarted());
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // Each DeleteKey rewrites the same store from this process while the shell keeps installing
    // from another.
    for (int i = 0; i < keys; ++i)
        EXPECT_TRUE(registry.DeleteKey("Enum\\Root\\Ports\\" + std::to_string(1000 + i))) << i;
    // Waits up to 60 s for all twenty installs to finish.
    ASSERT_TRUE(installs.waitForFinished(60000));
    EXPECT_EQ(installs.exitCode(), 0) << installs.readAllStandardError().toStdString();

    RegistryStore s = ReadRegistryStore(RegistryStorePath());
    // Every deletion survived the concurrent installs, and every install replaced the single
    // device. The last one, on port 4, is left in 0000 because the store held no other modem.
    EXPECT_TRUE(s.SubKeyNames("HKEY_LOCAL_MACHINE\\Enum\\Root\\Ports").empty());
    EXPECT_EQ(s.SubKeyNames(EnumModem), (std::vector<std::string>{"0000"})) << "one device, installed last";
    EXPECT_EQ(Str(s, ClassRoot + "\\Modem\\0000", "AttachedTo"), "COM4");
}

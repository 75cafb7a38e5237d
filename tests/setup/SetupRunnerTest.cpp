#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

#include "platform/Paths.h"
#include "setup/SetupTestSupport.h"

namespace {

// The install arguments end with a blank after /L0; any extra switches given with /V go after it.
const std::string DefaultInstallArgs = "/M2 /C2 /P\"Kelvara Port for Orvenna\" /D\"Orvenna Kelvara\" /L0 ";

enum class Op { Install, Uninstall };

std::string RunName(Op r) { return r == Op::Install ? "install" : "uninstall"; }

// Elapsed milliseconds on the steady clock, which does not jump when the wall clock is changed.
long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

class SetupRunnerTest : public SetupTest {
protected:
    // Clicks Install (port given) or Uninstall the way the message loop would.
    void Click(Op run, int port = 2)
    {
        if (run == Op::Install) {
            Window->FSelectedPort = port;
            Application->Dispatch([&] { Window->btnInstallClick(Window->btnInstall); });
        } else {
            Application->Dispatch([&] { Window->btnUninstallClick(Window->btnUninstall); });
        }
    }
    // Returns the value after "Command=" without the final newline. For example,
    // "[RunApplication]\nCommand=X /M2\n" gives "X /M2". Any other file shape returns a marker
    // that holds the whole text, so a failed comparison shows the file.
    std::string Command() const
    {
        std::string text = ReadFileText(SettingsFile());
        const std::string head = "[RunApplication]\nCommand=";
        if (text.rfind(head, 0) != 0 || text.empty() || text.back() != '\n')
            return "<unexpected settings file: " + text + ">";
        return text.substr(head.size(), text.size() - head.size() - 1);
    }
    void ExpectBox(size_t i, const std::string& text, const std::string& caption)
    {
        // ASSERT_LT ends only this helper, not the test; it keeps Shown[i] from being read out of
        // range.
        ASSERT_LT(i, Boxes.Shown.size());
        EXPECT_EQ(Boxes.Shown[i].Text, text);
        EXPECT_EQ(Boxes.Shown[i].Caption, caption);
        EXPECT_EQ(Boxes.Shown[i].Buttons, BoxButtons::Ok);
        EXPECT_EQ(Boxes.Shown[i].Icon, BoxIcon::Error);
    }
};

TEST_F(SetupRunnerTest, InstallWithTheDefaultsOnPort2)
{
    InstallStandIn();
    Open();
    Click(Op::Install, 2);

    // The settings file holds only the new section: the program path, a blank, then the default
    // arguments with their trailing blank.
    EXPECT_EQ(ReadFileText(SettingsFile()), "[RunApplication]\nCommand=" + ProgramDir() + "/DrvInst.exe " +
                                            DefaultInstallArgs + "\n");
    // The quoted /P and /D values arrive as single arguments with their quotes removed.
    EXPECT_EQ(ReadFileText(ArgsFile()), "/M2\n/C2\n/PKelvara Port for Orvenna\n/DOrvenna Kelvara\n/L0\n");
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Status(), Text(msgFinished));
    ASSERT_TRUE(Window->FSetupProcess);
    EXPECT_TRUE(Window->FSetupProcess->Ended());
    EXPECT_FALSE(Window->Animate1->isVisible());
    ExpectEnded();
}

TEST_F(SetupRunnerTest, ArgumentsFollowTheOptions)
{
    struct Case {
        const char* Name;
        Op What;
        std::string Options;    // the utility's command line after the program
        std::string Arguments;  // as in the settings file
        std::string Received;   // as the setup program gets them, one a line
    };
    // Each case is: the utility's options, the recorded arguments and what the program receives.
    // For example, /M1001 gives /M1, and /V"/S /X" is appended after the blank and received as two
    // separate arguments.
    const Case cases[] = {
        {"/L2 /M1001 /V\"/S /X\": mode 1, extra switches after the blank", Op::Install, "/L2  /M1001  /V\"/S /X\"",
         "/M1 /C2 /P\"Kelvara Port for Orvenna\" /D\"Orvenna Kelvara\" /L2 /S /X",
         "/M1\n/C2\n/PKelvara Port for Orvenna\n/DOrvenna Kelvara\n/L2\n/S\n/X\n"},
        {"/L255 is language -1, and it keeps its sign", Op::Install, "/L255  /M0",
         "/M0 /C2 /P\"Kelvara Port for Orvenna\" /D\"Orvenna Kelvara\" /L-1 ",
         "/M0\n/C2\n/PKelvara Port for Orvenna\n/DOrvenna Kelvara\n/L-1\n"},
        {"uninstall with /L1: no trailing blank", Op::Uninstall, "/L1  /V\"/S /X\"", "/U /M2 /L1", "/U\n/M2\n/L1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ::unlink(SettingsFile().c_str());
        ::unlink(ArgsFile().c_str());
        InstallStandIn();
        SetCommandLine(c.Options);
        Open();
        Click(c.What);
        EXPECT_EQ(Command(), ProgramDir() + "/DrvInst.exe " + c.Arguments);
        EXPECT_EQ(ReadFileText(ArgsFile()), c.Received);
        EXPECT_TRUE(Boxes.Shown.empty());
        ExpectEnded();
    }
}

TEST_F(SetupRunnerTest, FolderWithBlanksStartsThroughItsShortForm)
{
    // The folder's name holds a blank and double quotes, so the program path must go through
    // ShortFolderForm.
    UseProgramFolder("Program Files/Kelvara \"Setup\"");
    InstallStandIn();
    Open();
    Click(Op::Install, 3);

    std::string command = Command();
    // Splitting at the first blank is only valid because the short form of the program path has no
    // blanks.
    size_t blank = command.find(' ');
    ASSERT_NE(blank, std::string::npos);
    std::string program = command.substr(0, blank);
    EXPECT_EQ(program.find('"'), std::string::npos) << program;
    // 12 is the length of "/DrvInst.exe".
    ASSERT_GE(program.size(), 12u);
    EXPECT_EQ(program.substr(program.size() - 12), "/DrvInst.exe");
    char a[PATH_MAX], b[PATH_MAX];
    // Both paths must resolve to the same file: the short form reaches the real setup program.
    ASSERT_TRUE(::realpath(program.c_str(), a));
    ASSERT_TRUE(::realpath(SetupProgram().c_str(), b));
    EXPECT_STREQ(a, b) << "the short form names the same folder";
    EXPECT_EQ(command.substr(blank + 1), "/M2 /C3 /P\"Kelvara Port for Orvenna\" /D\"Orvenna Kelvara\" /L0 ");
    EXPECT_EQ(ReadFileText(ArgsFile()), "/M2\n/C3\n/PKelvara Port for Orvenna\n/DOrvenna Kelvara\n/L0\n");
    EXPECT_TRUE(Boxes.Shown.empty());
    ExpectEnded();
}

TEST_F(SetupRunnerTest, MissingSetupProgramShowsOneBoxAndEnds)
{
    for (Op run : {Op::Install, Op::Uninstall}) {
        SCOPED_TRACE(RunName(run));
        Boxes.Shown.clear();
        WriteFile(RegistryStorePath(), InstalledStore);
        Open();
        Click(run, 2);

        ASSERT_EQ(Boxes.Shown.size(), 1u);
        // The box names the setup program; its caption is the install error text for Install and
        // the general error text for Uninstall.
        ExpectBox(0, Composed(msgSetupRunError, SetupProgram()), Text(run == Op::Install ? msgInstallError : msgError));
        EXPECT_FALSE(FileExists(SettingsFile())) << "nothing written when there is nothing to start";
        // Install stops at its Installing status, composed from the device name and port 2, while
        // Uninstall goes on to Finished.
        if (run == Op::Install) {
            TMessageBuffer b;
            ::ComposeMessageTextNumber(b, msgInstalling, 0, "Kelvara Port for Orvenna", 2);
            EXPECT_EQ(Status(), std::string(b));
        } else {
            EXPECT_EQ(Status(), Text(msgFinished));
        }
        ExpectEnded();
    }
}

TEST_F(SetupRunnerTest, UninstallRemovesTheDeviceWhateverTheSetupProgramDid)
{
    struct Case {
        const char* Name;
        bool StandIn;
    };
    // The store is reset before each pass. Uninstall removes the device key both when the program
    // is missing and when it ran.
    for (const Case& c : {Case{"setup program missing", false}, Case{"setup program ran", true}}) {
        SCOPED_TRACE(c.Name);
        ::unlink(SetupProgram().c_str());
        if (c.StandIn)
            InstallStandIn();
        WriteFile(RegistryStorePath(), InstalledStore);
        Open();
        Click(Op::Uninstall);
        std::string store = ReadFileText(RegistryStorePath());
        EXPECT_EQ(store.find("Kelvara"), std::string::npos) << store;
        EXPECT_EQ(store.find("Modem\\0000]"), std::string::npos) << store;
        ExpectEnded();
    }
}

TEST_F(SetupRunnerTest, CommandLineOf260CharactersIsRecordedButNotStarted)
{
    struct Case {
        size_t Length;
        bool Starts;
    };
    // 259 characters still start; 260 is recorded but refused, with two boxes and no arguments
    // received.
    for (const Case& c : {Case{259, true}, Case{260, false}}) {
        SCOPED_TRACE(c.Length);
        Boxes.Shown.clear();
        ::unlink(ArgsFile().c_str());
        InstallStandIn();
        Open();
        std::string base = ProgramDir() + "/DrvInst.exe " + DefaultInstallArgs;
        ASSERT_LT(base.size(), c.Length);
        // The padding makes the command exactly c.Length long. For example, a base of 100
        // characters gets 159 x's for the 259 case.
        Window->FExtraArgs = std::string(c.Length - base.size(), 'x');
        const std::string command = base + Window->FExtraArgs;
        Click(Op::Install, 2);

        EXPECT_EQ(Command(), command) << "the whole command line is on record";
        if (c.Starts) {
            EXPECT_TRUE(Boxes.Shown.empty());
            EXPECT_TRUE(FileExists(ArgsFile()));
        } else {
            ASSERT_EQ(Boxes.Shown.size(), 2u);
            ExpectBox(0, ComposedChars(msgCommandTooLong, command), Text(msgError));
            ExpectBox(1, Composed(msgSetupRunError, SetupProgram()), Text(msgInstallError));
            EXPECT_FALSE(FileExists(ArgsFile())) << "nothing started";
        }
        ExpectEnded();
    }
}

TEST_F(SetupRunnerTest, FailedStartShowsTheSystemError)
{
    // A setup program without execute permission cannot start, not even for root.
    WriteFile(SetupProgram(), "#!/bin/sh\n", 0644);
    Open();
    Click(Op::Install, 2);
    const std::string command = ProgramDir() + "/DrvInst.exe " + DefaultInstallArgs;
    EXPECT_EQ(Command(), command);
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    // The first box shows the command, a CR-LF and the system error text for EACCES; the second is
    // the general message about failing to run the setup program.
    ExpectBox(0, command + "\r\n" + std::strerror(EACCES), Text(msgError));
    ExpectBox(1, Composed(msgSetupRunError, SetupProgram()), Text(msgInstallError));
    ExpectEnded();
}

TEST_F(SetupRunnerTest, CancelEndsTheRunningSetupProgram)
{
    for (Op run : {Op::Install, Op::Uninstall}) {
        SCOPED_TRACE(RunName(run));
        ::unlink(ArgsFile().c_str());
        InstallStandIn("exec sleep 30\n");
        Open();
        // Enabling Install during Uninstall stands in for a port being picked meanwhile, so a
        // nested Install click has a chance to act.
        Window->btnInstall->setEnabled(run == Op::Uninstall);  // a port picked meanwhile
        bool cancelEnabled = false, hookSet = false;
        std::string statusAfterCancel;
        QTimer watch;
        watch.setInterval(20);
        // Polls every 20 ms until the arguments file exists, which shows the program is running,
        // then checks Cancel's state and tries both runs before pressing Cancel.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!FileExists(ArgsFile()))
                return;
            watch.stop();
            cancelEnabled = Window->btnCancel->isEnabled();
            hookSet = static_cast<bool>(Window->FOnCancel);
            // The other run cannot start meanwhile: it would end the window under this one.
            Window->FSelectedPort = 1;
            Window->btnInstallClick(nullptr);
            Window->btnUninstallClick(nullptr);
            Window->btnCancel->click();
            statusAfterCancel = Status();
        });
        watch.start();
        auto start = std::chrono::steady_clock::now();
        Click(run, 2);

        EXPECT_LT(MsSince(start), 10000) << "Cancel ended the wait";
        EXPECT_TRUE(cancelEnabled);
        EXPECT_TRUE(hookSet);
        EXPECT_EQ(statusAfterCancel, Text(msgCancelCaption));
        ASSERT_TRUE(Window->FSetupProcess);
        ASSERT_TRUE(Window->FSetupProcess->Ended());
        // The program was ended by a signal, not left running and not exiting by itself.
        EXPECT_TRUE(WIFSIGNALED(Window->FSetupProcess->Status()));
        EXPECT_EQ(Status(), Text(msgFinished));
        EXPECT_TRUE(Boxes.Shown.empty());
        ExpectEnded();
    }
}

TEST_F(SetupRunnerTest, SetupProgramOutlivingTheLimitIsLeftRunning)
{
    InstallStandIn("exec sleep 30\n");
    Open();
    // The window waits 300 ms for the setup program before ending the run without it.
    Window->FSetupWaitLimit = 300;
    auto start = std::chrono::steady_clock::now();
    Click(Op::Install, 2);

    // The run ended no earlier than the limit and long before the 30 s sleep.
    EXPECT_GE(MsSince(start), 300);
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Status(), Text(msgFinished));
    ExpectEnded();
    ASSERT_TRUE(Window->FSetupProcess);
    int pid = Window->FSetupProcess->Pid();
    EXPECT_FALSE(Window->FSetupProcess->Ended());
    // Signal 0 checks only that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the setup program still runs";

    // When it ends while the utility still runs, it is reaped: no zombie stays.
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(PumpUntil([&] { return Window->FSetupProcess->Ended(); }));
    int status;
    // waitpid returning -1 means the child was already reaped by the utility, so no zombie is
    // left.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
}

TEST_F(SetupRunnerTest, SecondClickDuringTheFailureBoxDoesNothing)
{
    Open();
    bool busyDuringBox = false, installEnabledDuringBox = true;
    int shows = 0;
    Boxes.OnShow = [&](const RecordedBox&) {
        if (shows++ > 0)
            return;
        busyDuringBox = InstallBusy;
        installEnabledDuringBox = Window->btnInstall->isEnabled();
        Window->btnInstallClick(nullptr);
        Window->btnUninstallClick(nullptr);
    };
    Click(Op::Install, 2);
    // Exactly one box means neither nested click started another run or showed its own error.
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(busyDuringBox);
    EXPECT_FALSE(installEnabledDuringBox);
    ExpectEnded();
}

TEST_F(SetupRunnerTest, InvalidChoicesChangeNothing)
{
    struct Case {
        const char* Name;
        int Port;
        std::string Device;
        int Message;
    };
    // Port 0 and port 5 give the invalid-port message; an empty device name gives the
    // select-driver message.
    const Case cases[] = {
        {"no port", 0, "Kelvara Port for Orvenna", msgInvalidPort},
        {"port above 4", 5, "Kelvara Port for Orvenna", msgInvalidPort},
        {"no device name", 1, "", msgSelectDriver},
    };
    InstallStandIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Shown.clear();
        Open();
        // Install is enabled by hand so that the click gets as far as the checks on port and
        // device.
        Window->btnInstall->setEnabled(true);
        Window->FDeviceName = c.Device;
        Click(Op::Install, c.Port);
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        ExpectBox(0, Text(c.Message), Text(msgError));
        EXPECT_TRUE(Window->isVisible());
        EXPECT_TRUE(Window->btnInstall->isEnabled());
        EXPECT_TRUE(Window->btnClose->isEnabled());
        EXPECT_FALSE(InstallBusy);
        EXPECT_FALSE(FileExists(SettingsFile()));
    }
}

TEST_F(SetupRunnerTest, SettingsFileKeepsWhatElseItHolds)
{
    // The section is matched without regard to case. Only its command line is replaced, under the
    // key name Command; the comment, the other section and Keep=2 stay in place.
    WriteFile(SettingsFile(), "; written by hand\n[Other]\nKey=1\n\n[runapplication]\ncommand=old\nKeep=2\n");
    InstallStandIn();
    Open();
    Click(Op::Install, 2);
    EXPECT_EQ(ReadFileText(SettingsFile()), "; written by hand\n[Other]\nKey=1\n\n[runapplication]\nCommand=" +
                                            ProgramDir() + "/DrvInst.exe " + DefaultInstallArgs + "\nKeep=2\n");
    ExpectEnded();
}

TEST_F(SetupRunnerTest, UnwritableSettingsFileLeavesTheWindowUsable)
{
    for (Op run : {Op::Install, Op::Uninstall}) {
        SCOPED_TRACE(RunName(run));
        Boxes.Shown.clear();
        ::rmdir(SettingsFile().c_str());
        // A folder at the settings file's path makes the write fail before anything is started or
        // removed.
        ASSERT_TRUE(QDir().mkdir(QString::fromStdString(SettingsFile())));
        InstallStandIn();
        WriteFile(RegistryStorePath(), InstalledStore);
        Open();
        // Port chosen, or Installed.
        Window->btnInstall->setEnabled(run == Op::Install);
        Window->btnUninstall->setEnabled(run == Op::Uninstall);
        Window->EnableSelection(run == Op::Install);
        Window->SetStatus("before");
        Click(run, 2);

        ASSERT_EQ(Boxes.Shown.size(), 1u);
        // The failure is shown as an exception box with the application title, not as a setup
        // error.
        EXPECT_EQ(Boxes.Shown[0].Text, ExceptionBoxText("Unable to write to " + SettingsFile()));
        EXPECT_EQ(Boxes.Shown[0].Caption, FApp->Title);
        EXPECT_EQ(Boxes.Shown[0].Icon, BoxIcon::Error);
        EXPECT_FALSE(FileExists(ArgsFile())) << "nothing started";
        EXPECT_EQ(ReadFileText(RegistryStorePath()), InstalledStore) << "nothing removed";

        // The window returns to its state before the click: same buttons, status "before", Cancel
        // off, animation stopped, and Close still works.
        EXPECT_TRUE(Window->isVisible());
        EXPECT_FALSE(InstallBusy);
        EXPECT_FALSE(UninstallBusy);
        EXPECT_EQ(Window->btnInstall->isEnabled(), run == Op::Install);
        EXPECT_EQ(Window->btnUninstall->isEnabled(), run == Op::Uninstall);
        EXPECT_EQ(Window->rgComPorts->isEnabled(), run == Op::Install);
        EXPECT_EQ(Window->btnDetect->isEnabled(), run == Op::Install);
        EXPECT_FALSE(Window->btnCancel->isEnabled());
        EXPECT_FALSE(Window->Animate1->isVisible());
        EXPECT_FALSE(Window->Animate1->Active());
        EXPECT_EQ(Status(), "before");
        ASSERT_TRUE(Window->btnClose->isEnabled());
        Window->btnClose->click();
        EXPECT_FALSE(Window->isVisible()) << "the window can still be closed";
    }
}

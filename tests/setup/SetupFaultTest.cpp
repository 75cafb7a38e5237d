// Install and Uninstall when things go wrong outside the utility: a setup program that crashes,
// hangs or cannot start, and a registry store that the removal cannot read or write. Every run
// still ends as its flow says, with the fault in a box and nothing lost.

#include <QPushButton>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>

#include "platform/Paths.h"
#include "setup/SetupTestSupport.h"

namespace {

enum class Op { Install, Uninstall };

// What is at a path, to compare before and after: a file's bytes or a folder.
std::string Snapshot(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return "<missing>";
    return S_ISDIR(st.st_mode) ? "folder" : "file: " + ReadFileText(path);
}

// Holds the size limit on files this process writes; root is bound by it too. Writing past it
// fails with EFBIG once SIGXFSZ is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = FOld;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld {};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

class SetupFaultTest : public SetupTest {
protected:
    void Click(Op run)
    {
        if (run == Op::Install) {
            Window->FSelectedPort = 2;
            Application->Dispatch([&] { Window->btnInstallClick(Window->btnInstall); });
        } else {
            Application->Dispatch([&] { Window->btnUninstallClick(Window->btnUninstall); });
        }
    }
    bool DeviceRecorded() { return ReadFileText(RegistryStorePath()).find("Kelvara") != std::string::npos; }
};

TEST_F(SetupFaultTest, SetupProgramThatCrashesHangsOrCannotStartStillEndsTheRun)
{
    struct Case {
        const char* Name;
        Op Run;
        std::string Tail; // what the stand-in does after recording its arguments
        mode_t Mode;
        int Limit; // ms the runner waits for it
        bool Starts;
        int Signal; // it ended by this signal; 0: it still runs
    };
    const Case cases[] = {
        { "install, crashes", Op::Install, "ulimit -c 0\nkill -SEGV $$\n", 0755, 180000, true, SIGSEGV },
        { "uninstall, crashes", Op::Uninstall, "ulimit -c 0\nkill -SEGV $$\n", 0755, 180000, true, SIGSEGV },
        { "uninstall, hangs past the limit", Op::Uninstall, "exec sleep 30\n", 0755, 300, true, 0 },
        // Root too needs an execute bit to start a program.
        { "uninstall, not executable", Op::Uninstall, "", 0644, 180000, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Shown.clear();
        ::unlink(ArgsFile().c_str());
        InstallStandIn(c.Tail);
        ::chmod(SetupProgram().c_str(), c.Mode);
        WriteFile(RegistryStorePath(), InstalledStore);
        Open();
        Window->FSetupWaitLimit = c.Limit;
        Click(c.Run);

        if (c.Starts) {
            EXPECT_TRUE(Boxes.Shown.empty()) << "a run that started reports no error";
            EXPECT_TRUE(FileExists(ArgsFile()));
            ASSERT_TRUE(Window->FSetupProcess);
            if (c.Signal) {
                ASSERT_TRUE(Window->FSetupProcess->Ended());
                int status = Window->FSetupProcess->Status();
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
            } else {
                EXPECT_FALSE(Window->FSetupProcess->Ended()) << "left running";
            }
        } else {
            const std::string command = ProgramDir() + "/DrvInst.exe /U /M2 /L0";
            ASSERT_EQ(Boxes.Shown.size(), 2u);
            EXPECT_EQ(Boxes.Shown[0].Text, command + "\r\n" + std::strerror(EACCES));
            EXPECT_EQ(Boxes.Shown[0].Caption, Text(msgError));
            EXPECT_EQ(Boxes.Shown[1].Text, Composed(msgSetupRunError, SetupProgram()));
            EXPECT_EQ(Boxes.Shown[1].Caption, Text(msgError));
            EXPECT_EQ(ReadFileText(SettingsFile()), "[RunApplication]\nCommand=" + command + "\n");
        }
        EXPECT_EQ(Status(), Text(msgFinished));
        EXPECT_EQ(DeviceRecorded(), c.Run == Op::Install) << "uninstall removes the device whatever happened";
        ExpectEnded();
        if (Window->FSetupProcess && !Window->FSetupProcess->Ended()) {
            Window->FSetupProcess->Terminate();
            PumpUntil([&] { return Window->FSetupProcess->Ended(); });
        }
    }
}

// The removal after the setup program has run meets a store that changed under the open window.
TEST_F(SetupFaultTest, StoreTheRemovalCannotReadOrWriteIsReportedKeptAndTheRunEnds)
{
    const std::string store = RegistryStorePath();
    // Someone else's key with a long value: the rewritten store would be larger than the settings file.
    const std::string bigStore
        = InstalledStore + "\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Notes\"=\"" + std::string(4000, 'n') + "\"\n";
    struct Case {
        const char* Name;
        std::function<void()> Make;
        std::string Message; // the start of the error box's text
        rlim_t SizeLimit; // on the files the utility writes during the run; 0: none
    };
    const Case cases[] = {
        { "malformed", [&] { WriteFile(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000\n"); },
            "Malformed registry file " + store + ", line 3: ", 0 },
        { "unreadable: a folder",
            [&] {
                ::unlink(store.c_str());
                ASSERT_EQ(::mkdir(store.c_str(), 0755), 0);
            },
            "Cannot read the registry store " + store + ": Is a directory", 0 },
        { "cannot be locked: the lock is a folder", [&] { ASSERT_EQ(::mkdir((store + ".lock").c_str(), 0755), 0); },
            "Cannot lock the registry store " + store + ": " + store + ".lock: Is a directory", 0 },
        { "cannot be written: file size limit", [] {}, "Cannot write the registry store " + store + ": File too large",
            2048 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ::rmdir((store + ".lock").c_str());
        ::unlink((store + ".lock").c_str());
        ::rmdir(store.c_str());
        WriteFile(store, bigStore);
        InstallStandIn();
        Open();
        ASSERT_TRUE(Window->btnUninstall->isEnabled()) << "the device was found at start-up";
        Boxes.Shown.clear();
        c.Make();
        const std::string before = Snapshot(store);
        {
            std::optional<FileSizeLimit> limit;
            if (c.SizeLimit)
                limit.emplace(c.SizeLimit);
            Click(Op::Uninstall);
        }

        EXPECT_TRUE(FileExists(ArgsFile())) << "the setup program ran first";
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        EXPECT_EQ(Boxes.Shown[0].Text.rfind(c.Message, 0), 0u) << Boxes.Shown[0].Text;
        EXPECT_EQ(Boxes.Shown[0].Caption, FApp->Title);
        EXPECT_EQ(Boxes.Shown[0].Icon, BoxIcon::Error);
        EXPECT_EQ(Snapshot(store), before) << "the store is kept as it was";
        EXPECT_EQ(Status(), Text(msgFinished));
        ExpectEnded();
    }
}

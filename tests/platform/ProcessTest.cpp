/*
 * Tests how TProcess and SplitCommandLine start programs. A command line is split into words by
 * Windows quoting rules, and the program is started directly, without a shell, then watched until
 * it ends. The tests write small shell scripts into a temporary folder. They check the scripts'
 * output files, the exit status, and whether the child was reaped. Status() is read with the wait
 * macros, so it holds a waitpid-style status.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Process.h"
#include "support/TestSupport.h"

namespace {

// Creates an executable script: the shebang line is put before body, and mode 0755 lets TProcess
// run the file directly. If the open fails, ASSERT_TRUE returns from this helper, not from the
// calling test.
void WriteScript(const std::string& file, const std::string& body)
{
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\n" + body).c_str());
    f.close();
    ::chmod(file.c_str(), 0755);
}

// True only when pid is no longer a child of this process, meaning something already collected it.
// A live child gives 0, and a finished child not yet waited on would be reaped by this call and
// give pid.
bool Reaped(int pid)
{
    int status;
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

} // namespace

TEST(SplitCommandLine, FollowsTheWindowsRules)
{
    struct Case {
        const char* Name;
        std::string Line;
        std::vector<std::string> Words;
    };
    // Each case pairs a line with the words expected. The case with a quoted program word shows
    // that the first word treats backslashes as plain characters, while later words use them to
    // escape quotes.
    const Case cases[] = {
        {"install form: quotes group and are dropped",
         "/opt/k/DrvInst.exe /M2 /C2 /P\"Kelvara Port for Orvenna\" /D\"Orvenna Kelvara\" /L0 ",
         {"/opt/k/DrvInst.exe", "/M2", "/C2", "/PKelvara Port for Orvenna", "/DOrvenna Kelvara", "/L0"}},
        {"tabs and runs of blanks separate", "p a \t  b\t", {"p", "a", "b"}},
        {"doubled quote inside quotes is one quote", "p \"a\"\"b\" c", {"p", "a\"b", "c"}},
        {"unclosed quote runs to the end", "p \"a b  c", {"p", "a b  c"}},
        {"empty quotes give an empty argument", "p \"\" x", {"p", "", "x"}},
        {"odd backslashes escape the quote", "p a\\\"b", {"p", "a\"b"}},
        {"even backslashes halve and the quote groups", "p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"backslashes before other characters stay", "p a\\\\b\\c", {"p", "a\\\\b\\c"}},
        {"program word: quotes group, backslashes plain", "\"/a b\\\"c d", {"/a b\\c", "d"}},
        {"program only", "/bin/true", {"/bin/true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SplitCommandLine(c.Line), c.Words);
    }
}

class ProcessTest : public KelvaraTest {
protected:
    QTemporaryDir Dir;
    std::string Path(const char* name) const { return Dir.path().toStdString() + "/" + name; }
};

TEST_F(ProcessTest, RunsWithoutShellAndInheritsOnlyTheStandardStreams)
{
    // A descriptor left inheritable by someone else must not reach the child.
    int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    // dup2 gives descriptor 50 without close-on-exec, so only TProcess's own closing can keep it
    // from the child. The script looks for it under /proc.
    ASSERT_EQ(::dup2(null, 50), 50);
    ::close(null);
    std::string out = Path("out");
    WriteScript(Path("prog"), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out +
                                  "\nif [ -e /proc/$$/fd/50 ]; then echo open; else echo closed; fi > " + Path("fd") +
                                  "\nexit 3\n");
    int error = -1;
    // The quoted "a b" must arrive as one word and $HOME;x as another.
    auto p = TProcess::Start(Path("prog") + " \"a b\" $HOME;x", error);
    ::close(50);
    ASSERT_TRUE(p);
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(PumpUntil([&] { return p->Ended(); }));
    EXPECT_FALSE(p->WaitFailed());
    EXPECT_TRUE(WIFEXITED(p->Status()));
    // 3 is the script's own exit code.
    EXPECT_EQ(WEXITSTATUS(p->Status()), 3);
    // No shell expanded anything.
    EXPECT_EQ(ReadFileText(out), "a b\n$HOME;x\n");
    EXPECT_EQ(ReadFileText(Path("fd")), "closed\n");
    // TProcess waited for the child itself, so no zombie is left.
    EXPECT_TRUE(Reaped(p->Pid()));
}

TEST_F(ProcessTest, FailedStartGivesTheSystemError)
{
    struct Case {
        const char* Name;
        std::string Line;
        int Error;
    };
    // An empty file without the execute bit, so starting it gives EACCES.
    QFile plain(QString::fromStdString(Path("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Case cases[] = {
        {"missing program", Path("none") + " /U", ENOENT},
        {"file that is not executable", Path("plain"), EACCES},
        {"empty command line", "", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // error starts at 0, so the check shows that Start filled it in.
        int error = 0;
        EXPECT_FALSE(TProcess::Start(c.Line, error));
        EXPECT_EQ(error, c.Error);
    }
}

TEST_F(ProcessTest, TerminateEndsTheProgram)
{
    int error = 0;
    auto p = TProcess::Start("/bin/sleep 30", error);
    ASSERT_TRUE(p);
    // Poll is false while the 30-second sleep is still running.
    EXPECT_FALSE(p->Poll());
    p->Terminate();
    ASSERT_TRUE(PumpUntil([&] { return p->Ended(); }));
    EXPECT_TRUE(WIFSIGNALED(p->Status()));
    // The test expects Terminate to kill with SIGKILL rather than a signal the program could
    // catch.
    EXPECT_EQ(WTERMSIG(p->Status()), SIGKILL);
    EXPECT_TRUE(Reaped(p->Pid()));
}

TEST_F(ProcessTest, DestroyingNeverEndsTheProgramAndItIsReapedLater)
{
    int error = 0;
    auto p = TProcess::Start("/bin/sleep 30", error);
    ASSERT_TRUE(p);
    int pid = p->Pid();
    p.reset();
    // A condition that is never true makes this a plain wait of 200 before the check.
    PumpUntil([] { return false; }, 200);
    // Signal 0 only tests that the process still exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the program must outlive its TProcess";
    ::kill(pid, SIGKILL);
    // The reaper collects it from the event loop: no zombie stays behind.
    EXPECT_TRUE(PumpUntil([&] { return Reaped(pid); }));
}

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/ProfileFile.h"
#include "support/TestSupport.h"

namespace {

} // namespace

TEST(RewriteProfileText, WritesOneEntryAndKeepsTheRest)
{
    struct Case {
        const char* Name;
        std::string Before;
        std::string After;
    };
    const Case cases[] = {
        {"empty file", "", "[RunApplication]\nCommand=x\n"},
        {"new section goes to the end after a blank line", "; note\n[Other]\nA=1\n",
         "; note\n[Other]\nA=1\n\n[RunApplication]\nCommand=x\n"},
        {"last line without line end", "[Other]\nA=1", "[Other]\nA=1\n\n[RunApplication]\nCommand=x\n"},
        {"key replaced in place, names matched in any case",
         "[runapplication]\n  command = old\nKeep=2\n[Other]\nCommand=other\n",
         "[runapplication]\nCommand=x\nKeep=2\n[Other]\nCommand=other\n"},
        {"new key after the last entry of its section, before blank lines",
         "[RunApplication]\nKeep=2\n; trailing comment\n\n[Other]\nA=1\n",
         "[RunApplication]\nKeep=2\n; trailing comment\nCommand=x\n\n[Other]\nA=1\n"},
        {"a commented key is not the key", "[RunApplication]\n;Command=old\n",
         "[RunApplication]\n;Command=old\nCommand=x\n"},
        {"first of two equal sections", "[RunApplication]\nA=1\n[RunApplication]\nCommand=y\n",
         "[RunApplication]\nA=1\nCommand=x\n[RunApplication]\nCommand=y\n"},
        {"CR LF line ends kept", "[Other]\r\nA=1\r\n", "[Other]\r\nA=1\r\n\r\n[RunApplication]\r\nCommand=x\r\n"},
        // A file of one line whose CR LF was cut short: written with LF after the CR, its line
        // ends would read as CR LF next time and every line would change again.
        {"one line ending in CR", "; note\r", "; note\r\n\r\n[RunApplication]\r\nCommand=x\r\n"},
        // Mixed line ends: a CR before LF belongs to the line end, as readers take it, also in
        // a file whose first line ends in LF alone; the CR itself stays.
        {"CR LF lines in an LF file", "; note\n[RunApplication\r\nKeep=2\r\n \r\n[Other]\r\n",
         "; note\n[RunApplication\r\nKeep=2\r\nCommand=x\n \r\n[Other]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RewriteProfileText(c.Before, "RunApplication", "Command", "x"), c.After);
        EXPECT_EQ(RewriteProfileText(c.After, "RunApplication", "Command", "x"), c.After) << "written again";
    }
    // A value is one line: it cannot plant a section of its own.
    EXPECT_EQ(RewriteProfileText("", "S", "K", "a\n[Evil]\r\nb"), "[S]\nK=a [Evil]  b\n");
}

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string File() const { return Dir.path().toStdString() + "/Kelvara.ini"; }
};

TEST_F(IniFileTest, CreatesReplacesAndLeavesNoTemporaryFile)
{
    TIniFile(File()).WriteString("RunApplication", "Command", "/a/DrvInst.exe /U /M2 /L0");
    EXPECT_EQ(ReadFileText(File()), "[RunApplication]\nCommand=/a/DrvInst.exe /U /M2 /L0\n");
    ::chmod(File().c_str(), 0640);
    TIniFile(File()).WriteString("RunApplication", "Command", "new");
    EXPECT_EQ(ReadFileText(File()), "[RunApplication]\nCommand=new\n");
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvara.ini"});
}

TEST_F(IniFileTest, LinkedFileStaysALink)
{
    std::string real = Dir.path().toStdString() + "/real.ini";
    WriteFileText(real, "; keep\n");
    ASSERT_EQ(::symlink(real.c_str(), File().c_str()), 0);
    TIniFile(File()).WriteString("S", "K", "v");
    struct stat st {};
    ASSERT_EQ(::lstat(File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileText(real), "; keep\n\n[S]\nK=v\n");
}

TEST_F(IniFileTest, UnwritableFileRaisesTheProfileError)
{
    // A folder in the file's place cannot be read or replaced, not even by root.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(File())));
    try {
        TIniFile(File()).WriteString("RunApplication", "Command", "x");
        FAIL() << "no error raised";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + File());
    }
    // Nothing left behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

/*
 * Tests how the window reads its options from the raw command line, and how BuildCommandLine and
 * the code-point conversions turn shell arguments back into such a line. A fixture method restores
 * the window's option defaults and then calls ParseCommandLine on a new line, so one window can
 * serve a whole table. The tables pin the exact rules: how numbers are truncated, quoting, the
 * 260-character cut, and where the walk resumes after an argument, including the cases where the
 * next word is skipped. Further tests check that a line built from shell arguments parses to the
 * same options, and that every byte survives decoding and re-encoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

namespace {

struct Options {
    // These defaults must equal the window's own, which WindowStartsWithTheDefaults checks.
    std::string Display = "Orvenna Kelvara";
    int32_t Language = 0;
    int32_t Mode = 2;
    std::string Extra;
    bool Log = false;
    bool Trace = false;
};

Options Read(const TfrmDetect& w)
{
    // Read copies the same six fields that Parse resets.
    return { w.FDisplayName, w.FLanguage, w.FSetupMode, w.FExtraArgs, w.FLogEnabled, w.FTraceEnabled };
}

void ExpectOptions(const Options& got, const Options& want)
{
    EXPECT_EQ(got.Display, want.Display);
    EXPECT_EQ(got.Language, want.Language);
    EXPECT_EQ(got.Mode, want.Mode);
    EXPECT_EQ(got.Extra, want.Extra);
    EXPECT_EQ(got.Log, want.Log);
    EXPECT_EQ(got.Trace, want.Trace);
}

struct ParseCase {
    const char* Name;
    std::string Arguments; // the raw text after the program's path and one blank
    Options Want;
};

} // namespace

class OptionsTest : public KelvaraTest {
protected:
    // Gives the option fields the window's defaults again and walks the command line, so that one
    // window serves a whole table.
    Options Parse(TfrmDetect& w, const std::string& commandLine)
    {
        Options defaults;
        w.FDisplayName = defaults.Display;
        w.FLanguage = defaults.Language;
        w.FSetupMode = defaults.Mode;
        w.FExtraArgs = defaults.Extra;
        w.FLogEnabled = defaults.Log;
        w.FTraceEnabled = defaults.Trace;
        // The line is stored where ParseCommandLine reads it, and then the fields are compared.
        Application->CommandLine = commandLine;
        w.ParseCommandLine();
        return Read(w);
    }
};

TEST_F(OptionsTest, WindowStartsWithTheDefaults)
{
    // A window built under the fixture's default command line holds every default option.
    TfrmDetect w;
    ExpectOptions(Read(w), Options {});
    EXPECT_EQ(w.FDeviceName, "Kelvara Port for Orvenna");
    EXPECT_EQ(w.FLogFileName, "");
    EXPECT_EQ(w.FTraceFileName, "");
}

TEST_F(OptionsTest, LogAndTraceNamesFollowTheProgramPath)
{
    // The window is built after the line is set, so its constructor already parses it. "/W" turns
    // on the log, and "-r" turns on the trace, ignoring the letter's case.
    SetCommandLine("/W -r");
    TfrmDetect w;
    EXPECT_TRUE(w.FLogEnabled);
    EXPECT_TRUE(w.FTraceEnabled);
    EXPECT_EQ(w.FLogFileName, ProgramDir() + "/kelvara-setup.LOG");
    EXPECT_EQ(w.FTraceFileName, ProgramDir() + "/kelvara-setup.TRC");
}

TEST_F(OptionsTest, WalksTheCommandLineSwitchBySwitch)
{
    // This is 260 one-byte characters. The matching 'é' string is 520 bytes, which shows the cut
    // counts characters.
    const std::string a260(260, 'a');
    std::string e260;
    for (int i = 0; i < 260; ++i)
        e260 += "é";
    // In this table, /L keeps only the low byte, read as signed: 258 gives 2, 255 gives -1, and
    // 2^32 + 2 wraps to 2. The table pins /M1001 to 1, and /M1000, /M5 and /M-1 to 0. After a bare
    // argument, one blank causes the next word to be skipped, while two blanks do not.
    const ParseCase cases[] = {
        { "no arguments", "", {} },
        // Language: the low byte as a signed 8-bit value; negative numbers give 0.
        { "French", "/L1", { .Language = 1 } },
        { "German", "/L2", { .Language = 2 } },
        { "3 is kept", "/L3", { .Language = 3 } },
        { "255 is -1", "/L255", { .Language = -1 } },
        { "128 is -128", "/L128", { .Language = -128 } },
        { "258 is 2", "/L258", { .Language = 2 } },
        { "negative is 0", "/L-1", { .Language = 0 } },
        { "32-bit wrap", "/L4294967298", { .Language = 2 } },
        { "plus sign", "/L+1", { .Language = 1 } },
        { "blank before the number", "/L 2", { .Language = 2 } },
        { "rest of the word skipped", "/L2x/W", { .Language = 2 } },
        { "no digits is 0", "/L1 /Lx", { .Language = 0 } },
        { "lower case and dash", "-l2", { .Language = 2 } },
        { "last one wins", "/L1 /L2", { .Language = 2 } },
        { "non-ASCII ends the skip", "/L2é/W", { .Language = 2, .Log = true } },
        // Setup mode.
        { "mode 0", "/M0", { .Mode = 0 } },
        { "mode 4", "/M4", { .Mode = 4 } },
        { "1001 is 1", "/M1001", { .Mode = 1 } },
        { "1000 is 0", "/M1000", { .Mode = 0 } },
        { "5 is 0", "/M5", { .Mode = 0 } },
        { "-1 is 0", "/M-1", { .Mode = 0 } },
        { "no number is 0", "/Mx", { .Mode = 0 } },
        { "nothing after the letter is 0", "/M", { .Mode = 0 } },
        // Text arguments.
        { "bare name", "/DName", { .Display = "Name" } },
        { "empty name at the end", "/D", { .Display = "" } },
        { "blank after the letter skips the next word", "/D /W", { .Display = "" } },
        { "blank after the letter: word skipped", "/D Name /W", { .Display = "", .Log = true } },
        { "quoted name", "/D\"My Phone\"", { .Display = "My Phone" } },
        { "doubled quotes", "/D\"Say \"\"Hi\"\"!\"", { .Display = "Say \"Hi\"!" } },
        { "unclosed quote runs to the end", "/D\"open /W  /R", { .Display = "open /W  /R" } },
        { "quote inside a bare name", "/Dab\"c", { .Display = "ab\"c" } },
        { "extra arguments", "/V\"/S /X\"", { .Extra = "/S /X" } },
        { "non-ASCII name", "/DCafé", { .Display = "Café" } },
        // Where the walk resumes after an argument.
        { "bare, one blank: next word skipped", "/DName /W", { .Display = "Name" } },
        { "bare, two blanks", "/DName  /W", { .Display = "Name", .Log = true } },
        { "bare, tab then blank", "/DName\t /W", { .Display = "Name", .Log = true } },
        { "number, one blank", "/L1 /W", { .Language = 1, .Log = true } },
        { "quoted, one blank", "/D\"A B\" /W", { .Display = "A B", .Log = true } },
        { "text glued to the closing quote is skipped", "/D\"A B\"/W /R", { .Display = "A B", .Trace = true } },
        { "cut at 260", "/D" + a260 + "bbb /W", { .Display = a260, .Log = true } },
        { "cut at 260, word goes on", "/D" + a260 + "/W", { .Display = a260 } },
        { "cut inside a quoted argument", "/D\"" + a260 + " /W\"", { .Display = a260, .Log = true } },
        { "260 characters, not bytes", "/D" + e260 + "éé", { .Display = e260 } },
        // Switches without an argument and stray switch characters.
        { "R then W", "/R/W", { .Log = true, .Trace = true } },
        { "RW is only the trace", "/RW", { .Trace = true } },
        { "switch then dash", "/-W", {} },
        { "unknown letter", "/X /W", { .Log = true } },
        { "switch at the very end", "/W /", { .Log = true } },
        { "dash inside a word", "abc-w", { .Log = true } },
    };
    // A single window serves every row, because Parse resets the option fields each time.
    TfrmDetect w;
    // This is the program path alone, quoted as BuildCommandLine quotes it. Each case then appends
    // its arguments after one blank.
    const std::string program = BuildCommandLine(Application->ExeName, {});
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectOptions(Parse(w, program + (c.Arguments.empty() ? "" : " " + c.Arguments)), c.Want);
    }

    // A "-" and an option letter inside the program's own path start that option, and the first
    // option after the path, one blank away, is skipped.
    ExpectOptions(Parse(w, BuildCommandLine("/opt/SET-DISK/setup.run", { "/W" })), { .Display = "ISK\\setup.run" });
    // BuildCommandLine turns the path into "\opt\SET-DISK\setup.run". Its "-D" starts a display
    // option that takes "ISK\setup.run". With two blanks before it, the /W that follows is still
    // read.
    ExpectOptions(Parse(w, BuildCommandLine("/opt/SET-DISK/setup.run", {}) + "  /W"),
        { .Display = "ISK\\setup.run", .Log = true });
    // The folder separators of a Linux path are not switch characters.
    ExpectOptions(Parse(w, BuildCommandLine("/work/dev/root/var/mnt/lib/setup.run", {})), {});
    // Bytes that are not UTF-8 come through unchanged.
    ExpectOptions(Parse(w, program + " /D\xFF\xFEName"), { .Display = "\xFF\xFEName" });
}

// In the program path, each '/' becomes '\'. An argument containing a blank, tab or quote is
// quoted, and its quotes are doubled. A leading switch and letter stay outside the quotes, and an
// empty argument becomes "".
TEST(CommandLine, QuotesWhatTheShellUnquoted)
{
    struct Case {
        const char* Name;
        std::string Program;
        std::vector<std::string> Args;
        std::string Expected;
    } cases[] = {
        { "program only", "/usr/bin/setup.run", {}, "\\usr\\bin\\setup.run" },
        { "program with a blank", "/a b/setup.run", { "/W" }, "\"\\a b\\setup.run\" /W" },
        { "plain arguments", "p", { "/L2", "-w" }, "p /L2 -w" },
        { "switch and letter stay outside the quotes", "p", { "/V/S /X" }, "p /V\"/S /X\"" },
        { "inner quotes doubled", "p", { "/DSay \"Hi\"" }, "p /D\"Say \"\"Hi\"\"\"" },
        { "quote alone", "p", { "a\"b" }, "p \"a\"\"b\"" },
        { "tab", "p", { "a\tb" }, "p \"a\tb\"" },
        { "no letter after the switch", "p", { "/ x" }, "p \"/ x\"" },
        { "empty argument", "p", { "" }, "p \"\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BuildCommandLine(c.Program, c.Args), c.Expected);
    }
}

// Each argument list is turned into one line by BuildCommandLine and then parsed. The options must
// match what that line itself denotes.
TEST_F(OptionsTest, ShellArgumentsMeanWhatTheSameLineMeantOnTheOriginalPlatform)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Args; // as the shell delivers them
        Options Want;
    } cases[] = {
        // /V"/S /X" and "/V/S /X" both reach the program as one argument /V/S /X.
        { "extra arguments with a blank", { "/V/S /X" }, { .Extra = "/S /X" } },
        { "display name with a blank", { "/DMy Phone", "/L1" }, { .Display = "My Phone", .Language = 1 } },
        { "display name with quotes", { "/DSay \"Hi\"" }, { .Display = "Say \"Hi\"" } },
        { "UTF-8 display name", { "/DTéléphone Ü" }, { .Display = "Téléphone Ü" } },
        { "name in a word of its own is not the argument", { "/D", "My Phone" }, { .Display = "" } },
        { "quoted whole argument", { "x y", "/W" }, { .Log = true } },
    };
    TfrmDetect w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectOptions(Parse(w, BuildCommandLine(Application->ExeName, c.Args)), c.Want);
    }
}

// In these cases, each byte of an invalid or overlong sequence becomes its own code point, so
// "\xC0\xAF" gives 2 points and Encode restores the exact bytes.
TEST(CommandLine, CodePointsRoundTripEveryByte)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        size_t CodePoints;
    } cases[] = {
        { "ASCII", "/DName", 6 },
        { "two, three and four bytes", "é€😀", 3 },
        { "stray bytes", "\xFF\xFE", 2 },
        { "overlong form", "\xC0\xAF", 2 },
        { "encoded surrogate", "\xED\xA0\x80", 3 },
        { "cut short at the end", "a\xE2\x82", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::u32string points = DecodeCommandText(c.Bytes);
        EXPECT_EQ(points.size(), c.CodePoints);
        // This only applies when the first byte is 0x80 or above. In those cases, every decoded
        // point must be 128 or more.
        for (char32_t cp : points)
            if (static_cast<unsigned char>(c.Bytes[0]) >= 0x80)
                EXPECT_GE(cp, 128u);
        // Encoding the decoded points must give back the original bytes unchanged.
        EXPECT_EQ(EncodeCommandText(points), c.Bytes);
    }
}

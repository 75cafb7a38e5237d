/*
 * Tests ShortFolderForm, which gives a folder path a form without blanks that names the same
 * folder. A blank-free folder comes back as itself with one trailing slash. A folder with blanks
 * gets a link inside a private alias folder under XDG_RUNTIME_DIR, or under TMPDIR when that place
 * is already taken by something else. The fixture points both variables at its own temporary
 * folders in SetUp and restores them in TearDown, so every link lands in folders the test removes.
 * Real resolves paths so that a link and its target can be compared.
 */
#include <QDir>
#include <QTemporaryDir>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ShortPath.h"
#include "support/TestSupport.h"

namespace {

// Points the private alias folder at a temporary runtime folder for the test's duration.
class ShortPathTest : public ::testing::Test {
protected:
    // The old values are copied into strings because a later setenv may overwrite the memory
    // getenv returned; nullopt records "was unset", which differs from an empty value.
    void SetUp() override
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        FOld = old ? std::optional<std::string>(old) : std::nullopt;
        const char* oldTmp = std::getenv("TMPDIR");
        FOldTmp = oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", Runtime.path().toStdString().c_str(), 1);
        // The fallback folder too stays inside the test's own folders.
        ::setenv("TMPDIR", Fallback.path().toStdString().c_str(), 1);
    }
    // Puts each variable back, or unsets it if it was unset before, so later tests see the
    // environment they started with.
    void TearDown() override
    {
        if (FOld)
            ::setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (FOldTmp)
            ::setenv("TMPDIR", FOldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Creates the folder and its parents under Work; a failed mkpath is recorded as a test failure
    // but the path is still returned.
    std::string MakeFolder(const std::string& relative)
    {
        std::string path = Work.path().toStdString() + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(path)));
        return path;
    }

    // Each QTemporaryDir removes its folder when the fixture is destroyed, which also removes
    // links made inside Runtime and Fallback.
    QTemporaryDir Runtime, Fallback, Work;
    std::optional<std::string> FOld, FOldTmp;
};

// Resolves links and relative parts; returns an empty string when realpath fails.
std::string Real(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? buf : "";
}

} // namespace

TEST_F(ShortPathTest, BlankFreeFolderIsItsOwnShortForm)
{
    std::string folder = MakeFolder("plain");
    std::string s;
    // With and without the trailing slash, the result is the folder with exactly one slash at its
    // end.
    ASSERT_TRUE(ShortFolderForm(folder + "/", s));
    EXPECT_EQ(s, folder + "/");
    ASSERT_TRUE(ShortFolderForm(folder, s));
    EXPECT_EQ(s, folder + "/");
}

TEST_F(ShortPathTest, FolderWithBlanksGetsAPrivateLink)
{
    // The last part holds a blank, double quotes and a tab, so the short form must avoid all of
    // them.
    std::string folder = MakeFolder("Program Files/Kelvara \"Setup\"\tx");
    std::string s, again;
    ASSERT_TRUE(ShortFolderForm(folder + "/", s));
    EXPECT_TRUE(IsBlankFree(s)) << s;
    // rfind(prefix, 0) == 0 means s starts with the prefix: the link sits in the alias folder
    // under Runtime.
    EXPECT_EQ(s.rfind(Runtime.path().toStdString() + "/kelvara/", 0), 0u) << s;
    EXPECT_EQ(Real(s), Real(folder));
    // Asking again for the same folder must reuse the link rather than make a second one.
    ASSERT_TRUE(ShortFolderForm(folder, again));
    EXPECT_EQ(again, s) << "one folder keeps its one link";

    struct stat st {};
    // lstat does not follow links, so this checks that the alias folder itself is a real entry
    // with owner-only permissions 0700.
    ASSERT_EQ(::lstat((Runtime.path().toStdString() + "/kelvara").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string other = MakeFolder("Other Folder");
    ASSERT_TRUE(ShortFolderForm(other, again));
    // A different folder gets a different link that resolves to that folder.
    EXPECT_NE(again, s);
    EXPECT_EQ(Real(again), Real(other));
}

TEST_F(ShortPathTest, RefusesMissingFoldersAndAPlantedAliasFolder)
{
    std::string s;
    // Folders that do not exist are refused, whether or not their names hold blanks.
    EXPECT_FALSE(ShortFolderForm(Work.path().toStdString() + "/missing/", s));
    EXPECT_FALSE(ShortFolderForm(Work.path().toStdString() + "/missing folder/", s));

    // Someone put a link where the private folder goes: it is not used, the next candidate is.
    std::string folder = MakeFolder("with blank");
    std::string planted = Runtime.path().toStdString() + "/kelvara";
    // A link is placed where the alias folder would go; the result must then start with the
    // Fallback prefix and still resolve to the folder.
    ASSERT_EQ(::symlink(Work.path().toStdString().c_str(), planted.c_str()), 0);
    ASSERT_TRUE(ShortFolderForm(folder, s));
    EXPECT_EQ(s.rfind(Fallback.path().toStdString() + "/kelvara-", 0), 0u) << s;
    EXPECT_EQ(Real(s), Real(folder));
}

// The start-up scan over a registry store that is malformed, cannot be read, or cannot be
// written: the user is told which file and why, the store is left exactly as it was, and the
// window stays usable and can be closed.

#include <QPushButton>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "WindowTestSupport.h"
#include "platform/Controls.h"
#include "platform/Paths.h"

namespace {

std::string ReadText(const std::string& file)
{
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

// What is at a path, to compare before and after: a file's bytes, a folder, a link's target.
std::string Snapshot(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return "<missing>";
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        return "link to " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "file: " + ReadText(path);
}

} // namespace

class StartupScanFaultTest : public WindowTest { };

TEST_F(StartupScanFaultTest, StoreFaultIsNamedAndTheWindowStaysUsableAndClosable)
{
    const std::string store = RegistryStorePath();
    struct Case {
        const char* Name;
        std::function<void()> Make;
        std::string Message; // the start of the error box's text; empty for no box
        bool Installed; // the scan still found the device
    };
    const Case cases[] = {
        { "malformed: an unclosed key line", [&] { WriteFileText(store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Enum\n"); },
            "Malformed registry file " + store + ", line 3: ", false },
        { "malformed: no REGEDIT4 header", [&] { WriteFileText(store, InstalledStore.substr(10)); },
            "Malformed registry file " + store + ", line 1: ", false },
        // Root reads whatever the permissions say: a folder and a link loop are what root cannot read.
        { "unreadable: a folder", [&] { ASSERT_EQ(::mkdir(store.c_str(), 0755), 0); },
            "Cannot read the registry store " + store + ": Is a directory", false },
        { "unreadable: a link to itself", [&] { ASSERT_EQ(::symlink(store.c_str(), store.c_str()), 0); },
            "Cannot read the registry store " + store + ": Too many levels of symbolic links", false },
        // The scan only reads: a store that cannot be locked for writing is scanned as usual.
        { "unwritable: its lock cannot be made",
            [&] {
                WriteFileText(store, InstalledStore);
                ASSERT_EQ(::mkdir((store + ".lock").c_str(), 0755), 0);
            },
            "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boxes.Shown.clear();
        ::rmdir((store + ".lock").c_str());
        ::rmdir(store.c_str());
        ::unlink(store.c_str());
        c.Make();
        const std::string before = Snapshot(store);

        TfrmDetect w;
        ShowAndScan(w);
        if (c.Message.empty()) {
            EXPECT_TRUE(Boxes.Shown.empty());
        } else {
            ASSERT_EQ(Boxes.Shown.size(), 1u);
            EXPECT_EQ(Boxes.Shown[0].Text.rfind(c.Message, 0), 0u) << Boxes.Shown[0].Text;
            EXPECT_EQ(Boxes.Shown[0].Caption, Text(w, msgAppTitle));
            EXPECT_EQ(Boxes.Shown[0].Icon, BoxIcon::Error);
            EXPECT_EQ(Boxes.Shown[0].Buttons, BoxButtons::Ok);
        }
        EXPECT_EQ(Snapshot(store), before) << "the scan leaves the store as it was";
        EXPECT_EQ(w.btnUninstall->isEnabled(), c.Installed);
        EXPECT_EQ(w.btnDetect->isEnabled(), !c.Installed);
        EXPECT_FALSE(w.btnInstall->isEnabled());
        EXPECT_FALSE(w.btnCancel->isEnabled());
        if (c.Installed)
            EXPECT_EQ(w.FInstalledPort, 2);
        else
            EXPECT_EQ(w.StatusBar1->SimpleText(), "") << "no stale \"Searching\" status";
        ASSERT_TRUE(w.btnClose->isEnabled());
        w.btnClose->click();
        ProcessPending();
        EXPECT_FALSE(w.isVisible()) << "the window can be closed";
    }
}

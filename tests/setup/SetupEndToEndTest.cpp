// The whole loop through the real window and the real DrvInst.exe: install on COM3, start again
// and see the device installed, uninstall, start again and see the plain Ready window.

#include "setup/SetupTestSupport.h"

class SetupEndToEndTest : public SetupTest {
protected:
    void ExpectReady()
    {
        EXPECT_EQ(Status(), "");
        EXPECT_EQ(Window->FInstalledPort, 0);
        EXPECT_FALSE(Window->btnUninstall->isEnabled());
        EXPECT_FALSE(Window->btnInstall->isEnabled());
        EXPECT_TRUE(Window->btnDetect->isEnabled());
    }
};

// Needs the registry store, the scanner, the start-up scan and the catalogue.
TEST_F(SetupEndToEndTest, InstallFindUninstall)
{
    ASSERT_EQ(::symlink((BinDir() + "/DrvInst.exe").c_str(), SetupProgram().c_str()), 0);

    Open();
    ExpectReady();
    // The user picked COM3.
    Window->FSelectedPort = 3;
    Application->Dispatch([&] { Window->btnInstallClick(Window->btnInstall); });
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Status(), Text(msgFinished));
    ExpectEnded();

    Open();
    TMessageBuffer expected;
    ::ComposeMessageTextNumber(expected, msgAlreadyInstalled, 0, "Kelvara Port for Orvenna", 3);
    EXPECT_EQ(Status(), std::string(expected));
    EXPECT_EQ(Window->FInstalledPort, 3);
    EXPECT_TRUE(Window->btnUninstall->isEnabled());
    EXPECT_FALSE(Window->btnInstall->isEnabled());
    Application->Dispatch([&] { Window->btnUninstallClick(Window->btnUninstall); });
    EXPECT_TRUE(Boxes.Shown.empty());
    ExpectEnded();

    Open();
    ExpectReady();
    EXPECT_TRUE(Boxes.Shown.empty());
}

/*
 * Drives StartApplication end to end in three cases: refusal on a Windows NT platform id, an
 * exception escaping start-up, and a normal run. SetUp swaps in a stub for the platform query and
 * TearDown restores the saved one, so no case's stub leaks into the next. Boxes.Shown collects the
 * message boxes the user would see. WindowsAlive counts top-level detection windows, so each case
 * can check that none is left behind. The run case plays the user from a timer, pressing Close
 * once the window is up.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <stdexcept>

#include "app/Startup.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

class StartupTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        // The real query is saved before any case replaces it, so TearDown can put it back.
        FSavedQuery = QueryPlatformId;
        // No real serial device is ever opened: every COM port maps to a link that leads nowhere.
        std::filesystem::create_directories(Prefix() + "/dosdevices");
        // COM1 to COM4 each become a symlink in the prefix's dosdevices directory.
        for (int n = 1; n <= 4; ++n)
            std::filesystem::create_symlink(
                Prefix() + "/absent-tty" + std::to_string(n), Prefix() + "/dosdevices/com" + std::to_string(n));
        // Starts with a title other than the expected one, so each case can see that
        // StartApplication set it.
        FApp->Title = "something else";
    }
    void TearDown() override
    {
        QueryPlatformId = FSavedQuery;
        KelvaraTest::TearDown();
    }

    // Counts top-level widgets that are detection windows. Zero after a run means the window was
    // destroyed, not just hidden.
    static int WindowsAlive()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmDetect*>(w))
                ++n;
        return n;
    }

    std::function<int()> FSavedQuery;
};

TEST_F(StartupTest, RefusesWindowsNtInEnglishWithExitCodeOne)
{
    // With the platform id stubbed to NT and /L2 on the command line, the refusal must come in
    // English, with exit code 1.
    QueryPlatformId = [] { return VER_PLATFORM_WIN32_NT; };
    SetCommandLine("/L2");

    EXPECT_EQ(StartApplication(*FApp), 1);

    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "This Program does not run on Windows NT");
    EXPECT_EQ(Boxes.Shown[0].Caption, "Error");
    EXPECT_EQ(Boxes.Shown[0].Icon, BoxIcon::Error);
    EXPECT_EQ(Boxes.Shown[0].Buttons, BoxButtons::Ok);
    // The application title is set even though start-up is refused.
    EXPECT_EQ(FApp->Title, "Soft Modem Device Driver Setup");
    EXPECT_EQ(frmDetect, nullptr);
    EXPECT_EQ(WindowsAlive(), 0);
}

TEST_F(StartupTest, AnErrorEscapingStartUpIsShownAndGivesExitCodeZero)
{
    // An exception thrown from start-up must become one error box titled with the application
    // title. Its message gains a full stop and the exit code is 0.
    QueryPlatformId = []() -> int { throw std::runtime_error("Version query failed"); };

    EXPECT_EQ(StartApplication(*FApp), 0);

    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Version query failed.");
    EXPECT_EQ(Boxes.Shown[0].Caption, "Soft Modem Device Driver Setup");
    EXPECT_EQ(Boxes.Shown[0].Icon, BoxIcon::Error);
    EXPECT_EQ(WindowsAlive(), 0);
}

TEST_F(StartupTest, RunsTheWindowUntilItClosesThenDestroysIt)
{
    // /L1 on the command line must reach the window as FLanguage 1.
    SetCommandLine("/L1");
    bool sawWindow = false;
    int language = -1;
    // Acts as the user: presses Close as soon as it can be pressed. A guard ends the loop should
    // the window never close.
    QTimer user;
    // Polled every 50 ms. The language is read while the window is visible, before Close destroys
    // it.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (frmDetect && frmDetect->isVisible()) {
            sawWindow = true;
            language = frmDetect->FLanguage;
            if (frmDetect->btnClose->isEnabled())
                frmDetect->btnClose->click();
        }
    });
    user.start(50);
    bool guardFired = false;
    // Quitting the application loop makes StartApplication return. guardFired then tells a return
    // caused by the guard from one caused by Close.
    QTimer::singleShot(20000, [&] {
        guardFired = true;
        QCoreApplication::quit();
    });

    EXPECT_EQ(StartApplication(*FApp), 0);

    EXPECT_FALSE(guardFired);
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(language, 1);
    // After the loop ends, the global frmDetect is cleared and no detection window remains.
    EXPECT_EQ(frmDetect, nullptr);
    EXPECT_EQ(WindowsAlive(), 0);
}

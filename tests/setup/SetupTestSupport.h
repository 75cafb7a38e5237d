#pragma once
// What the setup runner's tests share: a window in a temporary program folder with all four COM
// ports mapped to dangling links, stand-ins for DrvInst.exe, and small file helpers.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Detecttext.h"
#include "platform/Controls.h"
#include "platform/Process.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

inline void WriteFile(const std::string& file, const std::string& text, mode_t mode = 0644)
{
    WriteFileText(file, text);
    ::chmod(file.c_str(), mode);
}

inline bool FileExists(const std::string& file) { return QFile::exists(QString::fromStdString(file)); }

class SetupTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        // No real serial device is ever opened: every port is absent.
        std::string dos = Prefix() + "/dosdevices";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dos)));
        for (int n = 1; n <= 4; ++n) {
            std::string link = dos + "/com" + std::to_string(n);
            ASSERT_EQ(::symlink((Prefix() + "/absent-tty").c_str(), link.c_str()), 0);
        }
        // Short-form links go to a private folder of the test's own.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        FOldRuntime = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", FRuntime.path().toStdString().c_str(), 1);
    }

    void TearDown() override
    {
        if (Window) {
            // A stand-in a test left running does not outlive the test.
            if (Window->FSetupProcess && !Window->FSetupProcess->Ended()) {
                Window->FSetupProcess->Terminate();
                PumpUntil([&] { return Window->FSetupProcess->Ended(); });
            }
            Window.reset();
        }
        if (FOldRuntime)
            ::setenv("XDG_RUNTIME_DIR", FOldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        KelvaraTest::TearDown();
    }

    // Moves the pretend program into a folder below the program folder.
    void UseProgramFolder(const std::string& relative)
    {
        std::string folder = ProgramDir() + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        FApp->ExeName = folder + "/kelvara-setup.run";
        FApp->CommandLine = FApp->ExeName;
    }

    std::string ExeFolder() const { return FApp->ExeName.substr(0, FApp->ExeName.rfind('/') + 1); }
    std::string SetupProgram() const { return ExeFolder() + "DrvInst.exe"; }
    std::string SettingsFile() const { return ExeFolder() + "Kelvara.ini"; }
    std::string ArgsFile() const { return ProgramDir() + "/args.txt"; }

    // A DrvInst.exe stand-in that writes its arguments, one a line, to ArgsFile(), then runs tail.
    void InstallStandIn(const std::string& tail = "")
    {
        WriteFile(SetupProgram(),
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + ArgsFile() + "'\n" + tail,
                  0755);
    }

    // Creates and shows the window and lets its first activation run.
    TfrmDetect* Open()
    {
        Window = std::make_unique<TfrmDetect>();
        frmDetect = Window.get();
        Window->show();
        PumpUntil([&] { return Window->FLaidOut; }, 2000);
        return Window.get();
    }

    // The window after an install or uninstall run: closed, nothing busy, nothing cancellable.
    void ExpectEnded()
    {
        EXPECT_FALSE(Window->isVisible()) << "the window closes after the run";
        EXPECT_FALSE(InstallBusy);
        EXPECT_FALSE(UninstallBusy);
        EXPECT_FALSE(Window->btnCancel->isEnabled());
        EXPECT_TRUE(Window->btnClose->isEnabled());
        EXPECT_FALSE(Window->FOnCancel);
        EXPECT_FALSE(Window->Animate1->Active());
    }

    std::string Text(int id) const { return LookupMessage(id, Window->FLanguage); }
    std::string Composed(int id, const std::string& text) const
    {
        TMessageBuffer b;
        ::ComposeMessageText(b, id, Window->FLanguage, text);
        return b;
    }
    std::string ComposedChars(int id, const std::string& text) const
    {
        TMessageBuffer b;
        ::ComposeMessageChars(b, id, Window->FLanguage, text.c_str());
        return b;
    }
    std::string Status() const { return Window->StatusBar1->SimpleText(); }

    std::unique_ptr<TfrmDetect> Window;

private:
    QTemporaryDir FRuntime;
    std::optional<std::string> FOldRuntime;
};

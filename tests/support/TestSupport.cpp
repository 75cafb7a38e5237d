#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "app/CommandLine.h"
#include "ui/Detect.h"

BoxResult RecordingBoxes::Show(QWidget*, const std::string& text, const std::string& caption, BoxButtons buttons,
                               BoxIcon icon)
{
    Shown.push_back({text, caption, buttons, icon});
    if (OnShow)
        OnShow(Shown.back());
    if (Answers.empty())
        return BoxResult::Ok;
    BoxResult r = Answers.front();
    Answers.pop_front();
    return r;
}

void KelvaraTest::SetUp()
{
    FPrefixDir = std::make_unique<QTemporaryDir>();
    // The program's path is part of the command line that the option parser walks: its folder
    // holds no "-" that could start an option.
    FProgramDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kelvara_program_XXXXXX");
    ASSERT_TRUE(FPrefixDir->isValid());
    ASSERT_TRUE(FProgramDir->isValid());
    ::setenv("KELVARA_PREFIX", FPrefixDir->path().toStdString().c_str(), 1);
    FApp = std::make_unique<TApplication>();
    FApp->Boxes = &Boxes;
    FApp->ExeName = ProgramDir() + "/kelvara-setup.run";
    FApp->CommandLine = BuildCommandLine(FApp->ExeName, {});
    InstallBusy = false;
    UninstallBusy = false;
}

void KelvaraTest::TearDown()
{
    FApp.reset();
    ::unsetenv("KELVARA_PREFIX");
}

std::string KelvaraTest::Prefix() const { return FPrefixDir->path().toStdString(); }
std::string KelvaraTest::ProgramDir() const { return FProgramDir->path().toStdString(); }

void KelvaraTest::SetCommandLine(const std::string& arguments)
{
    FApp->CommandLine = BuildCommandLine(FApp->ExeName, {}) + (arguments.empty() ? "" : " " + arguments);
}

std::string BinDir()
{
    // CTest's test properties cannot carry a second environment variable through
    // gtest_discover_tests (the list is split into properties), and every program, the test
    // programs included, is built into the one bin folder.
    const char* d = std::getenv("KELVARA_BIN_DIR");
    return d && *d ? d : QCoreApplication::applicationDirPath().toStdString();
}

const std::string InstalledStore = "REGEDIT4\n\n"
                                   "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Modem\\0000]\n"
                                   "\"DeviceDesc\"=\"Kelvara Port for Orvenna\"\n"
                                   "\"Driver\"=\"Modem\\\\0000\"\n\n"
                                   "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Modem\\0000]\n"
                                   "\"AttachedTo\"=\"COM2\"\n";

std::string ReadFileText(const std::string& file)
{
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

void WriteFileText(const std::string& file, const std::string& text)
{
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file;
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size())) << file;
}

int main(int argc, char** argv)
{
    // Test discovery runs the program too, without the test environment: never need a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

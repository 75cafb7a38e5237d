#include "app/Startup.h"

#include <QApplication>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "app/CommandLine.h"
#include "platform/Application.h"
#include "ui/Detect.h"

std::function<int()> QueryPlatformId = [] { return VER_PLATFORM_WIN32_WINDOWS; };

bool IsWindowsNT()
{
    return QueryPlatformId() == VER_PLATFORM_WIN32_NT;
}

namespace {

// The running program's file, symbolic links resolved.
std::string RunningProgramPath()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !path.empty())
        return path.string();
    return QCoreApplication::applicationFilePath().toStdString();
}

} // namespace

int StartApplication(TApplication& application)
{
    try {
        application.Title = "Soft Modem Device Driver Setup";
        if (IsWindowsNT()) {
            // Fixed English: no option has been read yet.
            application.MessageBox(
                nullptr, "This Program does not run on Windows NT", "Error", BoxButtons::Ok, BoxIcon::Error);
            return 1;
        }
        auto window = std::make_unique<TfrmDetect>();
        frmDetect = window.get();
        window->show();
        QApplication::exec();
        // Destroying the window runs FormDestroy, whose release pause still needs the event loop.
        window.reset();
    } catch (const std::exception& e) {
        application.ShowException(e);
    }
    return 0;
}

int RunApplication(int argc, char** argv)
{
    std::vector<std::string> args;
    if (argc > 1)
        args.assign(argv + 1, argv + argc);
    char programName[] = "kelvara-setup";
    char* noArguments[] = { programName, nullptr };
    if (argc < 1 || argv[0] == nullptr)
        argv = noArguments;
    // The toolkit sees no arguments: the utility's options are its six switches only, and none of
    // the toolkit's own options may take words out of the command line (its environment
    // variables still apply).
    int toolkitArgc = 1;
    QApplication toolkit(toolkitArgc, argv);
    TApplication application;
    try {
        application.ExeName = RunningProgramPath();
        application.CommandLine = BuildCommandLine(application.ExeName, args);
    } catch (const std::exception& e) {
        application.ShowException(e);
        return 0;
    }
    return StartApplication(application);
}

#pragma once
// The entry point of the utility and what it needs from the operating system.

#include <functional>
#include <string>

class TApplication;

// Platform ids of the operating-system version query.
constexpr int VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr int VER_PLATFORM_WIN32_NT = 2;

// The operating system's platform id. Linux answers VER_PLATFORM_WIN32_WINDOWS: the utility
// runs here as on the family it was made for. Tests put their own query in its place.
extern std::function<int()> QueryPlatformId;

// True when the operating system belongs to the Windows NT family; never on Linux.
bool IsWindowsNT();

// Start-up: prepares the application object (the toolkit, the title, the program's path and the
// command line rebuilt from argv), then runs StartApplication. Returns the process's exit code.
int RunApplication(int argc, char** argv);

// Start-up once the application object exists: the title, the Windows NT refusal (exit code 1,
// no window), the window in frmDetect, the message loop until the window closes, and the
// window's destruction (exit code 0). An exception escaping any of it is shown in the standard
// error box and gives exit code 0.
int StartApplication(TApplication& application);

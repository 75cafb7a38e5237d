#pragma once
// The entry point of the utility and what it needs from the operating system.

#include <string>
#include <vector>

// True when the operating system belongs to the Windows NT family; never on Linux.
bool IsWindowsNT();

// Start-up: prepares the application object, refuses Windows NT, creates the window and runs the
// message loop until the window closes. Returns the process's exit code.
int RunApplication(int argc, char** argv);

#pragma once
// The application object: the title, the raw command line, the running program's path, the
// message boxes, and how event handlers are dispatched. One instance, created at start-up (or by
// a test), reachable through the global Application.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/MessageBox.h"

class TApdComPort;
class QWidget;

class TApplication {
public:
    TApplication();
    ~TApplication();

    // Caption of the task-bar entry and of the standard error box.
    std::string Title = "Soft Modem Device Driver Setup";
    // The whole command line as one text: the program's path followed by the arguments, quoted
    // so that the option parser reads back what the shell delivered (see BuildCommandLine).
    std::string CommandLine;
    // Real path of the running program (symbolic links resolved).
    std::string ExeName;
    // Where boxes go; never null. Tests install a recording double.
    MessageBoxService* Boxes = nullptr;
    // Makes a serial port component; the default opens real devices through the port map.
    std::function<std::unique_ptr<TApdComPort>()> ComPortFactory;

    // One turn of the message loop: dispatches everything pending; when nothing is pending, it
    // blocks until the next event arrives (a timer, a device, input), so waits cost no CPU.
    void ProcessMessages();
    // Dispatches what is pending and returns without waiting.
    void ProcessPendingMessages();

    // The standard error box: the message under the application's title, OK, error icon.
    void ShowException(const std::exception& e);
    BoxResult MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                         BoxButtons buttons, BoxIcon icon);

    // Runs an event handler; an exception that escapes it is shown in the standard error box
    // and the loop goes on, as the message loop of a Windows program would do.
    void Dispatch(const std::function<void()>& handler);

private:
    std::unique_ptr<MessageBoxService> FOwnBoxes;
};

extern TApplication* Application;

// The text of the standard error box for a message: a full stop is appended when the message's
// last character sorts after the full stop.
std::string ExceptionBoxText(const std::string& message);

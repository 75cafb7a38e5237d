/*
 * Holds the process-wide application object. Constructing it sets up the Qt message boxes it owns,
 * the serial port factory and the global Application pointer. Event turns go to Qt's event loop,
 * and exceptions that escape handlers end in the standard error box through Boxes.
 */
#include "platform/Application.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/SerialPort.h"

TApplication* Application = nullptr;

TApplication::TApplication() : FOwnBoxes(std::make_unique<QtMessageBoxService>())
{
    // Boxes points into FOwnBoxes, so it stays valid for the object's life unless a test replaces
    // it.
    Boxes = FOwnBoxes.get();
    ComPortFactory = [] { return CreateDeviceComPort(); };
    Application = this;
}

TApplication::~TApplication()
{
    // Only the instance still registered clears the global, so destroying an older instance after
    // a newer one was made leaves the newer one in place.
    if (Application == this)
        Application = nullptr;
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::ProcessPendingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::string ExceptionBoxText(const std::string& message)
{
    // "Port busy" ends in 'y' and becomes "Port busy."; "Done!" ends in '!', which sorts below
    // '.', so it is left as is; a text already ending in '.' gets no second one.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void TApplication::ShowException(const std::exception& e)
{
    Boxes->Show(nullptr, ExceptionBoxText(e.what()), Title, BoxButtons::Ok, BoxIcon::Error);
}

BoxResult TApplication::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                   BoxButtons buttons, BoxIcon icon)
{
    return Boxes->Show(owner, text, caption, buttons, icon);
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

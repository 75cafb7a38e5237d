#include "platform/Application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QWidget>

#include "platform/SerialPort.h"

TApplication* Application = nullptr;

TApplication::TApplication() : FOwnBoxes(std::make_unique<QtMessageBoxService>())
{
    Boxes = FOwnBoxes.get();
    ComPortFactory = [] { return CreateDeviceComPort(); };
    Application = this;
}

TApplication::~TApplication()
{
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

BoxResult QtMessageBoxService::Show(QWidget* owner, const std::string& text, const std::string& caption,
                                    BoxButtons buttons, BoxIcon icon)
{
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
    case BoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::None: break;
    }
    if (buttons == BoxButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setAccessibleName(QString::fromStdString(caption));
    box.setAccessibleDescription(QString::fromStdString(text));
    return box.exec() == QMessageBox::Ok ? BoxResult::Ok : BoxResult::Cancel;
}

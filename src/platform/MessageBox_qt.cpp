#include "platform/MessageBox.h"

#include "platform/Controls.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

void ConfigureMessageBox(QMessageBox& box, const std::string& text, const std::string& caption, BoxButtons buttons,
                         BoxIcon icon)
{
    box.setWindowTitle(QString::fromUtf8(caption));
    box.setTextFormat(Qt::PlainText); // paths and command lines are shown as they are
    box.setText(DisplayText(text));
    switch (icon) {
    case BoxIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case BoxIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxIcon::None:
        break;
    }
    // Enter chooses the default button, Escape the escape button.
    if (buttons == BoxButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    // Assistive technology announces the box by its caption and reads its text.
    box.setAccessibleName(QString::fromUtf8(caption));
    box.setAccessibleDescription(DisplayText(text));
}

BoxResult QtMessageBoxService::Show(
    QWidget* owner, const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon)
{
    // Without an owner the box still belongs to the program's window, so that it stays on top of
    // it and is centred over it.
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(owner);
    box.setWindowModality(Qt::ApplicationModal);
    ConfigureMessageBox(box, text, caption, buttons, icon);
    return box.exec() == QMessageBox::Ok ? BoxResult::Ok : BoxResult::Cancel;
}

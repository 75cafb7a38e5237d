// The real message boxes: modal, with caption, text, icon and buttons, answered from the keyboard.

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include "support/TestSupport.h"

namespace {

// Filled in while the box is still open, so the checks after Show can inspect what the user saw.
struct SeenBox {
    QString Title, Text, AccessibleName;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    bool Modal = false;
};

} // namespace

class MessageBoxTest : public KelvaraTest { };

TEST_F(MessageBoxTest, BoxesShowTheirTextAndAnswerEnterAndEscape)
{
    QtMessageBoxService boxes;
    struct BoxCase {
        const char* Name;
        BoxButtons Buttons;
        BoxIcon Icon;
        int Key;
        BoxResult Expected;
        QMessageBox::Icon QtIcon;
        int ButtonCount;
    } cases[] = {
        { "Enter takes OK in a question", BoxButtons::OkCancel, BoxIcon::Information, Qt::Key_Return, BoxResult::Ok,
            QMessageBox::Information, 2 },
        { "Escape cancels a question", BoxButtons::OkCancel, BoxIcon::Warning, Qt::Key_Escape, BoxResult::Cancel,
            QMessageBox::Warning, 2 },
        { "Escape closes an error box with OK", BoxButtons::Ok, BoxIcon::Error, Qt::Key_Escape, BoxResult::Ok,
            QMessageBox::Critical, 1 },
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SeenBox seen;
        // Show blocks in the box's modal loop. This timer runs inside that loop every 10 ms until
        // a visible modal message box appears, records it, then sends the case's key to the box's
        // focused widget.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopping first makes sure the key is sent only once.
            poll.stop();
            seen = { box->windowTitle(), box->text(), box->accessibleName(), box->icon(),
                static_cast<int>(box->buttons().size()), box->isModal() };
            QKeyEvent press(QEvent::KeyPress, c.Key, Qt::NoModifier);
            QCoreApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
        });
        poll.start();
        // The text holds a CR LF, a backslash, angle brackets and an ampersand. The box must show
        // one newline for the CR LF and the rest as written, as plain text.
        const BoxResult r = boxes.Show(nullptr, "Line one\r\nC:\\<path>&more", "Fehler", c.Buttons, c.Icon);
        EXPECT_EQ(r, c.Expected);
        EXPECT_EQ(seen.Title, QStringLiteral("Fehler"));
        EXPECT_EQ(seen.Text, QStringLiteral("Line one\nC:\\<path>&more")) << "plain text, one line break";
        EXPECT_EQ(seen.AccessibleName, QStringLiteral("Fehler"));
        EXPECT_EQ(seen.Icon, c.QtIcon);
        EXPECT_EQ(seen.Buttons, c.ButtonCount);
        EXPECT_TRUE(seen.Modal);
    }
}

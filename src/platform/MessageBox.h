#pragma once
// Modal message boxes. The window shows every question, warning and error through this seam, so
// tests can put a double in its place that answers and records each box without blocking.

#include <string>

class QMessageBox;
class QWidget;

enum class BoxButtons { Ok, OkCancel };
enum class BoxIcon { None, Error, Warning, Information };
enum class BoxResult { Ok, Cancel };

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows a modal box over owner (may be null) and returns the button the user chose.
    // Closing the box with Escape or its close button counts as Cancel (or Ok for an Ok-only box).
    virtual BoxResult Show(QWidget* owner, const std::string& text, const std::string& caption,
                           BoxButtons buttons, BoxIcon icon) = 0;
};

// The real boxes, on QMessageBox.
class QtMessageBoxService : public MessageBoxService {
public:
    BoxResult Show(QWidget* owner, const std::string& text, const std::string& caption,
                   BoxButtons buttons, BoxIcon icon) override;
};

// Gives a QMessageBox the caption, text, icon and buttons of a box (Enter chooses OK, Escape
// Cancel), as the real boxes show them.
void ConfigureMessageBox(QMessageBox& box, const std::string& text, const std::string& caption, BoxButtons buttons,
                         BoxIcon icon);

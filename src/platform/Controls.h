#pragma once
// The window's controls beyond Qt's own push button: a label that reports mouse presses, a radio
// group with an item list and a selected index, a one-line status bar with a switchable tooltip,
// and a small looping search animation. Every control is a real widget, so it reports its text
// and state to assistive technology.

#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QRadioButton;
class QTimer;
class QVBoxLayout;

class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    // button, modifiers, whether this press is the second press of a double-click, x, y
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, bool, int, int)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    int Count() const;
    void Clear();                      // removes all entries and clears the selection
    void Add(const std::string& text); // keeps the selection, raises no event
    std::string Item(int index) const;

    int ItemIndex() const;
    // Selecting an entry raises OnClick before returning; -1 clears the selection without an event.
    void SetItemIndex(int index);

    std::function<void()> OnClick;

private:
    std::vector<QRadioButton*> FButtons;
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
};

class TStatusBar : public QLabel {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    void SetSimpleText(const std::string& text);
    std::string SimpleText() const;
    void SetHint(const std::string& hint);
    void SetShowHint(bool show);
    bool ShowHint() const { return FShowHint; }
    int ClientWidth() const;

private:
    std::string FText;
    std::string FHint;
    bool FShowHint = false;
};

class TAnimate : public QWidget {
    Q_OBJECT
public:
    explicit TAnimate(QWidget* parent = nullptr);
    void SetActive(bool active);
    bool Active() const { return FActive; }
    int Frame() const { return FFrame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* FTimer;
    bool FActive = false;
    int FFrame = 0;
};

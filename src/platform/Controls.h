#pragma once
// The window's controls beyond Qt's own push button: a label that reports mouse presses, a radio
// group with an item list and a selected index, a one-line status bar with a switchable tooltip,
// and a small looping search animation. Every control is a real widget, so it reports its text
// and state to assistive technology. Texts are UTF-8.

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QRadioButton;
class QTimer;

// "MS Sans Serif" where it exists, else the system's regular sans-serif face, at a pixel size, so
// that the layout measures the same whatever the screen's resolution.
QFont ControlFont(int pixelSize, bool bold);
// The window, its buttons and its status bar: 11 pixels (8 points at 96 per inch), regular.
QFont WindowFont();
// The introduction and the port list: 13 pixels (10 points), bold.
QFont HeadingFont();

// A label of fixed size that shows its text exactly as broken into lines (CR LF, CR or LF each end
// a line) and clips what is wider; the toolkit's own wrapping is off.
// A text of the window (lines ended by CR LF, or a lone CR or LF) with Qt's newlines.
QString DisplayText(const std::string& text);

class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    void SetText(const std::string& text);
    const std::string& Text() const { return FText; }

    // button, modifiers, whether this press is the second press of a double-click, x, y
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, bool, int, int)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Lines stand one font height apart, as the layout reckons them, not the style's line spacing.
    void paintEvent(QPaintEvent* event) override;

private:
    std::string FText;
};

// A framed, captioned group with one option button per entry, in one column that shares the
// group's height evenly. Space selects the focused entry; the arrow keys move the selection.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    int Count() const;
    void Clear(); // removes all entries and clears the selection
    void Add(const std::string& text); // keeps the selection, raises no event
    std::string Item(int index) const;
    QRadioButton* Button(int index) const;

    int ItemIndex() const;
    // Selecting another entry raises OnClick before returning; -1 clears the selection without an
    // event, as does selecting the entry that is already selected.
    void SetItemIndex(int index);

    // Raised whenever an entry becomes selected, by the user or by SetItemIndex.
    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PlaceButtons();
    std::vector<QRadioButton*> FButtons;
    QButtonGroup* FGroup;
};

// A status bar with one simple text field. Assistive technology sees a status bar whose name is
// the current text, and is told when it changes.
class TStatusBar : public QLabel {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    void SetSimpleText(const std::string& text);
    const std::string& SimpleText() const { return FText; }
    void SetHint(const std::string& hint);
    const std::string& Hint() const { return FHint; }
    void SetShowHint(bool show);
    bool ShowHint() const { return FShowHint; }
    // Width of the text area.
    int ClientWidth() const;

private:
    void UpdateToolTip();
    std::string FText;
    std::string FHint;
    bool FShowHint = false;
};

// A magnifying glass that sweeps to and fro over a small screen, eight frames in a loop, drawn by
// code to fit 48 x 45 pixels. Stopped, it shows its first frame.
class TAnimate : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameCount = 8;
    explicit TAnimate(QWidget* parent = nullptr);
    void SetActive(bool active);
    bool Active() const { return FActive; }
    int Frame() const { return FFrame; }
    QSize sizeHint() const override { return { 48, 45 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* FTimer;
    bool FActive = false;
    int FFrame = 0;
};

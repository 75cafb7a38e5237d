/*
 * Implements the window's custom widgets on Qt: a font helper and newline normaliser they share, a
 * label that paints its own lines and forwards presses, a radio group built on an exclusive
 * QButtonGroup, a status bar with its own accessibility interface, and a timer-driven magnifier
 * animation. The status bar's accessible interface comes from a factory registered when the first
 * status bar is built. Radio entries carry their list position as their group id, which is what
 * the group's toggle signal reports.
 */
#include "platform/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QTimer>

QFont ControlFont(int pixelSize, bool bold)
{
    QFont f;
    // The fallback names a generic family and adds a sans-serif style hint, so font matching picks
    // the system's regular sans face.
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        f.setFamily(QStringLiteral("MS Sans Serif"));
    } else {
        f.setFamily(QStringLiteral("Sans Serif"));
        f.setStyleHint(QFont::SansSerif);
    }
    f.setPixelSize(pixelSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(false);
    return f;
}

QFont WindowFont()
{
    return ControlFont(11, false);
}
QFont HeadingFont()
{
    return ControlFont(13, true);
}

QString DisplayText(const std::string& text)
{
    QString s = QString::fromUtf8(text);
    // CR LF must be replaced before a lone CR: in the other order "a\r\nb" would become "a\n\nb",
    // one empty line too many.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

namespace {


class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(TStatusBar* bar)
        : QAccessibleWidget(bar, QAccessible::StatusBar)
    {
    }
    // Name reports the status text, and Description reports the hint only while hints are shown,
    // so a screen reader hears what the tooltip shows; other roles fall back to the widget's
    // defaults.
    QString text(QAccessible::Text t) const override
    {
        auto* bar = static_cast<TStatusBar*>(widget());
        switch (t) {
        case QAccessible::Name:
            return QString::fromUtf8(bar->SimpleText());
        case QAccessible::Description:
            return bar->ShowHint() ? QString::fromUtf8(bar->Hint()) : QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* ControlsAccessibleFactory(const QString& className, QObject* object)
{
    // The class name comes from the object's meta-object, so only TStatusBar widgets get this
    // interface; returning null leaves every other object to Qt's defaults.
    if (className == QLatin1String("TStatusBar") && object && object->isWidgetType())
        return new StatusBarAccessible(static_cast<TStatusBar*>(object));
    return nullptr;
}

} // namespace

// ---- TLabel ------------------------------------------------------------------------------

TLabel::TLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
    setIndent(0);
    setFont(HeadingFont());
}

void TLabel::SetText(const std::string& text)
{
    FText = text;
    setText(DisplayText(text));
}

void TLabel::mousePressEvent(QMouseEvent* event)
{
    // A single press reports false for the double-click flag; the second press of a double-click
    // arrives through mouseDoubleClickEvent with true. The base handler still runs afterwards.
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers(), false, event->position().toPoint().x(),
            event->position().toPoint().y());
    QLabel::mousePressEvent(event);
}

void TLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers(), true, event->position().toPoint().x(),
            event->position().toPoint().y());
    QLabel::mouseDoubleClickEvent(event);
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics fm(font());
    // text() holds only newlines, because SetText passes the text through DisplayText. Each
    // baseline is one font height below the last: with height 16 and ascent 12, lines are drawn at
    // y 12, 28, 44. Nothing wraps, so wide lines are clipped by the widget.
    const QStringList lines = text().split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPoint(0, i * fm.height() + fm.ascent()), lines[i]);
}

// ---- TRadioGroup -------------------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent)
    , FGroup(new QButtonGroup(this))
{
    FGroup->setExclusive(true);
    setFont(HeadingFont());
    // Only the entries take focus; the frame itself is a caption.
    setFocusPolicy(Qt::NoFocus);
    // Only the newly checked button raises OnClick; the button being unchecked toggles to false
    // and is ignored, so one change of selection raises one event.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && OnClick)
            OnClick();
    });
}

int TRadioGroup::Count() const
{
    return static_cast<int>(FButtons.size());
}

void TRadioGroup::Clear()
{
    for (QRadioButton* b : FButtons) {
        // Each button leaves the group before it is deleted, so the group keeps no pointer to a
        // destroyed button.
        FGroup->removeButton(b);
        delete b;
    }
    FButtons.clear();
}

void TRadioGroup::Add(const std::string& text)
{
    auto* b = new QRadioButton(QString::fromUtf8(text), this);
    b->setFocusPolicy(Qt::StrongFocus);
    {
        // Adding raises no event, even when it changes nothing but the group.
        QSignalBlocker block(FGroup);
        // The id is Count() taken before push_back, so ids run from 0 to n-1 and match the indices
        // in FButtons.
        FGroup->addButton(b, Count());
    }
    FButtons.push_back(b);
    PlaceButtons();
    b->show();
}

std::string TRadioGroup::Item(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return FButtons[index]->text().toStdString();
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < Count() ? FButtons[index] : nullptr;
}

int TRadioGroup::ItemIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (FButtons[i]->isChecked())
            return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // while every button is cleared; the blocker keeps OnClick silent.
    if (index < 0 || index >= Count()) {
        QSignalBlocker block(FGroup);
        FGroup->setExclusive(false);
        for (QRadioButton* b : FButtons)
            b->setChecked(false);
        FGroup->setExclusive(true);
        return;
    }
    FButtons[index]->setChecked(true); // raises OnClick through the group when it changes
}

void TRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    PlaceButtons();
}

void TRadioGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    // Buttons take the group's new font, and the rows are recomputed because the caption height
    // depends on that font.
    if (event->type() == QEvent::FontChange) {
        for (QRadioButton* b : FButtons)
            b->setFont(font());
        PlaceButtons();
    }
}

// The entries share the space below the caption evenly, one column, as many rows as entries.
void TRadioGroup::PlaceButtons()
{
    if (FButtons.empty())
        return;
    // Worked: height 100, font height 16 and three entries give rows of (100-16-4)/3 = 26 pixels
    // at y 16, 42 and 68, each inset 8 pixels on both sides. The floor of 1 keeps the geometry
    // valid when the group is too short.
    const int top = fontMetrics().height();
    const int rowHeight = std::max(1, (height() - top - 4) / Count());
    for (int i = 0; i < Count(); ++i)
        FButtons[i]->setGeometry(8, top + i * rowHeight, std::max(1, width() - 16), rowHeight);
}

// ---- TStatusBar --------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent)
    : QLabel(parent)
{
    // A function-local static installs the factory once per process, when the first status bar is
    // constructed, before its accessible interface can be requested.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ControlsAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setIndent(2);
}

void TStatusBar::SetSimpleText(const std::string& text)
{
    // The texts are compared before the store, so NameChanged is sent only on a real change; the
    // shown text is refreshed either way.
    const bool changed = text != FText;
    FText = text;
    // One line: line ends show as blanks.
    QString shown = QString::fromUtf8(text);
    shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    setText(shown);
    if (changed) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
}

void TStatusBar::SetHint(const std::string& hint)
{
    FHint = hint;
    UpdateToolTip();
}

void TStatusBar::SetShowHint(bool show)
{
    FShowHint = show;
    UpdateToolTip();
}

void TStatusBar::UpdateToolTip()
{
    setToolTip(FShowHint ? QString::fromUtf8(FHint) : QString());
}

int TStatusBar::ClientWidth() const
{
    // The indent applies on both sides: with indent 2, the width is the contents rectangle's width
    // less 4 pixels.
    return contentsRect().width() - 2 * std::max(0, indent());
}

// ---- TAnimate ----------------------------------------------------------------------------

TAnimate::TAnimate(QWidget* parent)
    : QWidget(parent)
    , FTimer(new QTimer(this))
{
    // 125 ms per frame gives 8 frames a second, so one loop of eight frames takes one second.
    FTimer->setInterval(125);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % FrameCount;
        update();
    });
    setFocusPolicy(Qt::NoFocus);
}

void TAnimate::SetActive(bool active)
{
    FActive = active;
    // The frame is reset both when starting and when stopping, so a stopped animation shows frame
    // 0 and a restart begins there.
    FFrame = 0;
    if (active)
        FTimer->start();
    else
        FTimer->stop();
    update();
}

void TAnimate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);

    // A small screen on a stand.
    const QRectF screen(3.5, 5.5, 30, 22);
    // The half-pixel coordinates put 1-pixel lines on pixel centres, so antialiased edges stay
    // sharp.
    p.setPen(QPen(ink, 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(screen, 2, 2);
    p.setBrush(QColor(0x3a, 0x6e, 0xa5));
    // The inner rectangle, inset by 3 on each side, forms the coloured display area inside the
    // bezel.
    p.drawRect(screen.adjusted(3, 3, -3, -3));
    p.setBrush(ink);
    p.drawRect(QRectF(14.5, 27.5, 8, 3));
    p.drawRect(QRectF(9.5, 30.5, 18, 2));

    // The glass sweeps from left to right and back over eight frames.
    static constexpr double Offsets[FrameCount] = { 0, 4, 8, 12, 16, 12, 8, 4 };
    // The offsets move the centre from x 13 to x 29 and back. With radius 8 the lens spans x 5 to
    // x 37 at its widest, and the handle, which runs diagonally from 0.7 to 1.9 radii, ends near
    // (44.2, 33.2), inside 48 x 45.
    const QPointF centre(13 + Offsets[FFrame], 18);
    const double radius = 8;
    QPainterPath handle;
    handle.moveTo(centre + QPointF(radius * 0.7, radius * 0.7));
    handle.lineTo(centre + QPointF(radius * 1.9, radius * 1.9));
    p.setPen(QPen(QColor(0x50, 0x38, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(handle);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    // Alpha 150 keeps the lens partly transparent, so the screen shows through it.
    p.setBrush(QColor(0xe0, 0xf0, 0xff, 150));
    p.drawEllipse(centre, radius, radius);
}

#include "platform/Controls.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::mousePressEvent(QMouseEvent* event)
{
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

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this))
{
    FGroup->setExclusive(true);
    FLayout->setContentsMargins(8, 4, 8, 4);
    FLayout->setSpacing(0);
    FLayout->addStretch(1);
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int) {
        if (OnClick)
            OnClick();
    });
}

int TRadioGroup::Count() const { return static_cast<int>(FButtons.size()); }

void TRadioGroup::Clear()
{
    for (QRadioButton* b : FButtons) {
        FGroup->removeButton(b);
        delete b;
    }
    FButtons.clear();
}

void TRadioGroup::Add(const std::string& text)
{
    auto* b = new QRadioButton(QString::fromStdString(text), this);
    b->setFont(font());
    FGroup->addButton(b, Count());
    FLayout->insertWidget(Count(), b);
    FButtons.push_back(b);
    b->show();
}

std::string TRadioGroup::Item(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return FButtons[index]->text().toStdString();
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
    if (index < 0 || index >= Count()) {
        FGroup->setExclusive(false);
        for (QRadioButton* b : FButtons)
            b->setChecked(false);
        FGroup->setExclusive(true);
        return;
    }
    FButtons[index]->setChecked(true);
    if (OnClick)
        OnClick();
}

TStatusBar::TStatusBar(QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAccessibleName(QStringLiteral("Status"));
}

void TStatusBar::SetSimpleText(const std::string& text)
{
    FText = text;
    setText(QString::fromStdString(text));
    setAccessibleDescription(QString::fromStdString(text));
}

std::string TStatusBar::SimpleText() const { return FText; }

void TStatusBar::SetHint(const std::string& hint)
{
    FHint = hint;
    setToolTip(FShowHint ? QString::fromStdString(FHint) : QString());
}

void TStatusBar::SetShowHint(bool show)
{
    FShowHint = show;
    setToolTip(FShowHint ? QString::fromStdString(FHint) : QString());
}

int TStatusBar::ClientWidth() const { return contentsRect().width(); }

TAnimate::TAnimate(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this))
{
    FTimer->setInterval(120);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % 8;
        update();
    });
}

void TAnimate::SetActive(bool active)
{
    FActive = active;
    if (active) {
        FFrame = 0;
        FTimer->start();
    } else {
        FTimer->stop();
    }
    update();
}

void TAnimate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A magnifying glass sweeping over a small screen.
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.drawRect(4, 8, 28, 22);
    double x = 14 + 10 * ((FFrame < 4) ? FFrame : 8 - FFrame) / 4.0;
    p.setPen(QPen(palette().color(QPalette::Highlight), 3));
    p.drawEllipse(QPointF(x, 22), 8, 8);
    p.drawLine(QPointF(x + 6, 28), QPointF(x + 13, 36));
}

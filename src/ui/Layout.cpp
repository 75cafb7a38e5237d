// Captions, the layout pass and the status line of the window.

#include <QFontMetrics>
#include <QPushButton>
#include <algorithm>

#include "platform/Controls.h"
#include "ui/Detect.h"
#include "ui/Wrap.h"

namespace {

// Every control is kept this many pixels from the client edges, and this many pixels separate
// neighbouring buttons.
constexpr int Margin = 8;
constexpr int WidthReserve = 56; // margins at both sides, four gaps between buttons, one before them
// FitButton never makes a button narrower than this. A caption measuring 40 gives max(40 + 8, 73)
// = 73, and one measuring 90 gives 98.
constexpr int MinButtonWidth = 73;
constexpr int CaptionAllowance = 8;

QString Q(const char* text)
{
    // A null pointer becomes an empty QString, so a catalogue text that is missing gives an empty
    // caption instead of a crash.
    return QString::fromUtf8(text ? text : "");
}
QString Q(const std::string& text)
{
    return QString::fromUtf8(text);
}

int Bottom(const QWidget* w)
{
    return w->y() + w->height();
}

} // namespace

int TfrmDetect::TextWidth(const QFont& font, std::string_view text) const
{
    // An injected measure always takes priority over the font metrics.
    if (FMeasureText)
        return FMeasureText(font, text);
    return QFontMetrics(font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

int TfrmDetect::TextHeight(const QFont& font) const
{
    return QFontMetrics(font).height();
}

void TfrmDetect::ApplyCaptions()
{
    // The title is the display name followed directly by the catalogue suffix, so the suffix
    // supplies its own leading blank.
    setWindowTitle(Q(FDisplayName) + Q(GetMessageText(msgCaptionSuffix)));
    rgComPorts->setTitle(Q(GetMessageText(msgPortsCaption)));
    btnCancel->setText(Q(GetMessageText(msgCancelCaption)));
    btnCancel->setToolTip(Q(GetMessageText(msgCancelHint)));
    btnDetect->setText(Q(GetMessageText(msgDetectCaption)));
    btnDetect->setToolTip(Q(GetMessageText(msgDetectHint)));
    const char* intro = GetMessageText(msgIntroduction);
    lbMessage->SetText(intro ? intro : "");
    btnInstall->setText(Q(GetMessageText(msgInstallCaption)));
    btnInstall->setToolTip(Q(GetMessageText(msgInstallHint)));
    btnUninstall->setText(Q(GetMessageText(msgUninstallCaption)));
    btnUninstall->setToolTip(Q(GetMessageText(msgUninstallHint)));
    btnClose->setText(Q(GetMessageText(msgCloseCaption)));
    btnClose->setToolTip(Q(GetMessageText(msgCloseHint)));
}

void TfrmDetect::FitButton(QPushButton* button)
{
    // The caption as stored, "&" included.
    const int w = TextWidth(button->font(), button->text().toStdString());
    button->resize(std::max(w + CaptionAllowance, MinButtonWidth), button->height());
}

void TfrmDetect::WrapLabel(TLabel* label)
{
    // The toolkit's own wrapping is switched off because WrapText inserts the CR LF breaks itself,
    // and the height is set from its line count. Three lines at a line height of 16 give a height
    // of 48.
    label->setWordWrap(false);
    const QFont font = label->font();
    const int lineHeight = TextHeight(font);
    int lines = 1;
    const std::string wrapped = WrapText(
        label->Text(), label->width(), [&](std::string_view s) { return TextWidth(font, s); }, &lines);
    label->resize(label->width(), lines * lineHeight);
    label->SetText(wrapped);
}

void TfrmDetect::ArrangeControls()
{
    FitButton(btnClose);
    FitButton(btnInstall);
    FitButton(btnUninstall);
    FitButton(btnCancel);
    // Every pass wraps the catalogue text afresh, not the output of the last pass.
    const char* intro = GetMessageText(msgIntroduction);
    lbMessage->SetText(intro ? intro : "");
    FitButton(btnDetect);

    // This sums every button, the animation and the fixed reserve. If the sum exceeds the client
    // width, the window grows to fit it. The window never shrinks here.
    const int needed = btnClose->width() + btnDetect->width() + btnInstall->width() + btnUninstall->width()
        + btnCancel->width() + Animate1->width() + WidthReserve;
    int cw;
    if (needed > ClientWidth()) {
        SetClientWidth(needed); // raises a nested pass when the size changes
        cw = needed;
    } else {
        cw = ClientWidth();
    }

    lbMessage->resize(cw - 2 * Margin, lbMessage->height());
    WrapLabel(lbMessage);
    rgComPorts->resize(cw - 2 * Margin, rgComPorts->height());
    // The port group sits one line height below the wrapped label.
    rgComPorts->move(rgComPorts->x(), Bottom(lbMessage) + FLineHeight);
    // The group is two line heights taller than its items. With 3 ports and FLineHeight 16, that
    // gives (3 + 2) * 16 = 80.
    rgComPorts->resize(rgComPorts->width(), (rgComPorts->Count() + 2) * FLineHeight);
    Animate1->move(Animate1->x(), Bottom(rgComPorts) + 1);
    // This can raise a nested pass through SetClientHeight. That inner pass computes the same
    // height, so its SetClientHeight returns early and the recursion stops.
    SetClientHeight(Bottom(Animate1) + StatusBar1->height() + 1);

    // Every button is centred vertically on the animation's row.
    const int top = Animate1->y() + (Animate1->height() - btnClose->height()) / 2;
    int left = cw;
    // Buttons are placed right to left, from Close at the right edge to Cancel at the left, each
    // one a Margin gap from its neighbour. With cw 600 and Close 73 wide, Close's left edge is 600
    // - 81 = 519.
    for (QPushButton* b : { btnClose, btnUninstall, btnInstall, btnDetect, btnCancel }) {
        left -= b->width() + Margin;
        b->move(left, top);
    }

    // The hint is turned on only when the status text is wider than the bar can show.
    StatusBar1->SetShowHint(TextWidth(StatusBar1->font(), StatusBar1->SimpleText()) > StatusBar1->ClientWidth());
    FLaidOut = true;
}

void TfrmDetect::FormResize(QObject*)
{
    ArrangeControls();
}

void TfrmDetect::SetStatus(const std::string& text)
{
    StatusBar1->SetSimpleText(text);
    StatusBar1->SetHint(text);
    StatusBar1->SetShowHint(TextWidth(StatusBar1->font(), text) > StatusBar1->ClientWidth());
    // Callers are often inside long operations that keep the loop busy: show it now.
    StatusBar1->repaint();
}

void TfrmDetect::ShowStatusMessage(int id)
{
    const char* text = GetMessageText(id);
    SetStatus(text ? text : "");
}

int TfrmDetect::ClientWidth() const
{
    return width();
}
int TfrmDetect::ClientHeight() const
{
    return height();
}

void TfrmDetect::SetClientWidth(int w)
{
    // An unchanged width returns here, so no nested layout pass is raised.
    if (w == width())
        return;
    const QSize before = size();
    // The toolkit reports the new size at once (and again later from the window system); the
    // size-change handler runs here, before the setter returns, and not for those reports.
    FArrangedSize = QSize(w, height());
    resize(w, height());
    // The toolkit can clamp the requested size, so the size actually reached is recorded.
    FArrangedSize = size();
    AlignStatusBar();
    // FormResize runs only when the size really changed, even if the clamp left it as before.
    if (size() != before)
        FormResize(this);
}

void TfrmDetect::SetClientHeight(int h)
{
    if (h == height())
        return;
    const QSize before = size();
    FArrangedSize = QSize(width(), h);
    resize(width(), h);
    FArrangedSize = size();
    AlignStatusBar();
    if (size() != before)
        FormResize(this);
}

void TfrmDetect::AlignStatusBar()
{
    const int h = StatusBar1->height();
    // The bar spans the full width at the bottom edge and keeps its own height.
    StatusBar1->setGeometry(0, height() - h, width(), h);
}

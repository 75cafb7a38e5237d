// The window's controls, captions, layout pass and status line, on the real window (offscreen).

#include <QAccessible>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <set>

#include "WindowTestSupport.h"
#include "platform/Controls.h"
#include "ui/Wrap.h"

namespace {

// Ignores the font and counts UTF-8 code points: every byte except a continuation byte (binary
// 10xxxxxx) adds one. For example, "é" is two bytes and counts as 1. Wrapping widths then become
// plain character counts.
int UnitWidth(const QFont&, std::string_view s)
{
    int n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

int Bottom(const QWidget* w)
{
    return w->y() + w->height();
}

} // namespace

class LayoutTest : public WindowTest { };

TEST_F(LayoutTest, CaptionsHintsFontsAndAccelerators)
{
    TfrmDetect w;
    // The window title is FDisplayName followed by the catalogue's caption suffix.
    EXPECT_EQ(w.windowTitle().toStdString(), w.FDisplayName + Text(w, msgCaptionSuffix));
    EXPECT_EQ(w.rgComPorts->title().toStdString(), Text(w, msgPortsCaption));
    EXPECT_EQ(w.lbMessage->Text(), Text(w, msgIntroduction));
    struct ButtonCase {
        const char* Name;
        QPushButton* Button;
        int Caption;
        int Hint;
    } buttons[] = {
        { "Cancel", w.btnCancel, msgCancelCaption, msgCancelHint },
        { "Detect", w.btnDetect, msgDetectCaption, msgDetectHint },
        { "Install", w.btnInstall, msgInstallCaption, msgInstallHint },
        { "Uninstall", w.btnUninstall, msgUninstallCaption, msgUninstallHint },
        { "Close", w.btnClose, msgCloseCaption, msgCloseHint },
    };
    // Each button's caption, hint, accelerator, accessible name and role, and font are checked
    // against the catalogue.
    for (const ButtonCase& b : buttons) {
        SCOPED_TRACE(b.Name);
        const QString caption = QString::fromUtf8(Text(w, b.Caption));
        EXPECT_EQ(b.Button->text(), caption);
        EXPECT_EQ(b.Button->toolTip().toStdString(), Text(w, b.Hint));
        // "&I" in a caption is the accelerator Alt+I, and the caption reads without the "&".
        EXPECT_EQ(b.Button->shortcut(), QKeySequence::mnemonic(caption));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b.Button);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), QString(caption).remove(QLatin1Char('&')));
        EXPECT_EQ(a->role(), QAccessible::Button);
        // Buttons and the status bar use an 11-pixel plain font; the label and the port list use
        // 13 pixels in bold.
        EXPECT_EQ(b.Button->font().pixelSize(), 11);
        EXPECT_FALSE(b.Button->font().bold());
    }
    EXPECT_EQ(w.lbMessage->font().pixelSize(), 13);
    EXPECT_TRUE(w.lbMessage->font().bold());
    EXPECT_FALSE(w.lbMessage->wordWrap());
    EXPECT_EQ(w.rgComPorts->font().pixelSize(), 13);
    EXPECT_TRUE(w.rgComPorts->font().bold());
    EXPECT_EQ(w.StatusBar1->font().pixelSize(), 11);
    EXPECT_FALSE(w.StatusBar1->font().bold());
}

TEST_F(LayoutTest, TabOrderRunsOverTheButtonsThenThePortList)
{
    TfrmDetect w;
    // Cancel, Install and Uninstall are enabled so that the order is checked with all five buttons
    // usable.
    for (QPushButton* b : { w.btnCancel, w.btnInstall, w.btnUninstall })
        b->setEnabled(true);
    // Two entries, so the list's radio buttons take part in the focus chain.
    w.rgComPorts->Add("COM1");
    w.rgComPorts->Add("COM2");
    std::vector<QWidget*> order;
    QWidget* at = w.btnCancel;
    // Walks the focus chain from Cancel and keeps only the widgets that take Tab focus, stopping
    // when the chain returns to Cancel. The cap of 20 ends the loop if the chain never comes back.
    do {
        if (at->focusPolicy() & Qt::TabFocus)
            order.push_back(at);
        at = at->nextInFocusChain();
    } while (at != w.btnCancel && order.size() < 20);
    const std::vector<QWidget*> expected { w.btnCancel, w.btnDetect, w.btnInstall, w.btnUninstall, w.btnClose,
        w.rgComPorts->Button(0), w.rgComPorts->Button(1) };
    EXPECT_EQ(order, expected);
    // The label, the status bar and the animation never take focus.
    for (QWidget* quiet : std::initializer_list<QWidget*> { w.lbMessage, w.StatusBar1, w.Animate1 })
        EXPECT_EQ(quiet->focusPolicy(), Qt::NoFocus);
}

// Buttons of 73 pixels: 5 x 73 + 48 + 56 = 469 fits the 473 of the client area.
TEST_F(LayoutTest, FiveNarrowButtonsKeepTheWidthAndStandFromTheRight)
{
    TfrmDetect w;
    // Calling the activation handler directly runs the layout pass without showing the window.
    w.FormActivate(&w);
    for (QPushButton* b : { w.btnClose, w.btnUninstall, w.btnInstall, w.btnDetect, w.btnCancel })
        ASSERT_EQ(b->width(), 73) << "the captions of this catalogue fit the smallest button";
    EXPECT_EQ(w.ClientWidth(), 473);
    // Buttons stand from the right edge: Close at 473 - 8 - 73 = 392, and each earlier button 73 +
    // 8 = 81 pixels further left.
    EXPECT_EQ(w.btnClose->x(), 392);
    EXPECT_EQ(w.btnUninstall->x(), 311);
    EXPECT_EQ(w.btnInstall->x(), 230);
    EXPECT_EQ(w.btnDetect->x(), 149);
    EXPECT_EQ(w.btnCancel->x(), 68);
    // The label and the list span the client width less an 8-pixel margin on each side: 473 - 16 =
    // 457.
    EXPECT_EQ(w.lbMessage->width(), 457);
    EXPECT_EQ(w.rgComPorts->width(), 457);
    EXPECT_EQ(w.lbMessage->x(), 8);
    EXPECT_EQ(w.rgComPorts->x(), 8);
    EXPECT_EQ(w.Animate1->x(), 8);

    // Top to bottom: label, one line height, port list, 1, animation, 1, status bar.
    EXPECT_EQ(w.lbMessage->y(), 8);
    EXPECT_EQ(w.rgComPorts->y(), Bottom(w.lbMessage) + w.FLineHeight);
    EXPECT_EQ(w.Animate1->y(), Bottom(w.rgComPorts) + 1);
    // Below the animation come 1 pixel and then the 19-pixel status bar.
    EXPECT_EQ(w.ClientHeight(), Bottom(w.Animate1) + 19 + 1);
    EXPECT_EQ(w.StatusBar1->geometry(), QRect(0, w.ClientHeight() - 19, w.ClientWidth(), 19));
    // Buttons 25 pixels high sit centred against the 45-pixel animation, 10 pixels below its top.
    for (QPushButton* b : { w.btnClose, w.btnUninstall, w.btnInstall, w.btnDetect, w.btnCancel })
        EXPECT_EQ(b->y(), w.Animate1->y() + (45 - 25) / 2);
}

TEST_F(LayoutTest, WideCaptionsWidenTheWindowWhichTheUserCanWidenButNotNarrow)
{
    TfrmDetect w;
    w.FormActivate(&w);
    w.btnClose->setText("&Close this application and everything about it now");
    w.ArrangeControls();
    // The 56 pixels are seven 8-pixel gaps: the outer margins, one gap after the animation and the
    // four gaps between buttons.
    const int s = w.btnClose->width() + 4 * 73 + 48 + 56;
    ASSERT_GT(s, 473);
    // Each button is as wide as its caption's advance in its own font, plus 8.
    EXPECT_EQ(w.btnClose->width(), QFontMetrics(w.btnClose->font()).horizontalAdvance(w.btnClose->text()) + 8);
    EXPECT_EQ(w.ClientWidth(), s);
    EXPECT_EQ(w.btnClose->x(), s - w.btnClose->width() - 8);
    // Cancel sits right after the left margin, the 48-pixel animation and one gap: 8 + 48 + 8 =
    // 64.
    EXPECT_EQ(w.btnCancel->x(), 8 + 48 + 8);
    EXPECT_EQ(w.lbMessage->width(), s - 16);
    const int height = w.ClientHeight();

    // The user's changes arrive as size changes of the shown window.
    ShowAndScan(w);
    // Both dimensions grow, but only the width is kept.
    w.resize(s + 200, height + 50);
    ProcessPending();
    EXPECT_EQ(w.ClientWidth(), s + 200) << "a widened window stays wide";
    EXPECT_EQ(w.lbMessage->width(), s + 200 - 16);
    EXPECT_EQ(w.rgComPorts->width(), s + 200 - 16);
    // The height snaps back to the content: the animation's top, plus 45 for the animation, plus 1
    // and the 19-pixel status bar.
    EXPECT_EQ(w.ClientHeight(), w.Animate1->y() + 45 + 20) << "the height follows the content";
    EXPECT_EQ(w.StatusBar1->geometry(), QRect(0, w.ClientHeight() - 19, w.ClientWidth(), 19));

    // Narrowing to 200 is clamped to the width the buttons need, which leaves Cancel back at 64.
    w.resize(200, height);
    ProcessPending();
    EXPECT_EQ(w.ClientWidth(), s) << "never narrower than the buttons need";
    EXPECT_EQ(w.btnCancel->x(), 64);
}

TEST_F(LayoutTest, PortListIsTwoLineHeightsTallerThanItsEntries)
{
    TfrmDetect w;
    w.FormActivate(&w);
    EXPECT_EQ(w.FLineHeight, QFontMetrics(w.rgComPorts->font()).height());
    // Zero, one and four entries, to cover an empty list as well as the line-height formula.
    for (int entries : { 0, 1, 4 }) {
        SCOPED_TRACE(std::to_string(entries) + " entries");
        w.rgComPorts->Clear();
        for (int n = 1; n <= entries; ++n)
            w.rgComPorts->Add("COM" + std::to_string(n));
        w.ArrangeControls();
        EXPECT_EQ(w.rgComPorts->height(), (entries + 2) * w.FLineHeight);
        // Client height is the list bottom, then 1, the 45-pixel animation, the 19-pixel status
        // bar and 1 more.
        EXPECT_EQ(w.ClientHeight(), Bottom(w.rgComPorts) + 1 + 45 + 19 + 1);
        for (int i = 0; i < entries; ++i)
            EXPECT_TRUE(w.rgComPorts->rect().contains(w.rgComPorts->Button(i)->geometry())) << "entry " << i;
    }
}

TEST_F(LayoutTest, LabelIsWrappedByItsOwnRuleAndSizedToItsLines)
{
    TfrmDetect w;
    // With character counts as widths, the expected breaks below can be counted by hand.
    w.FMeasureText = UnitWidth;
    const int lineHeight = QFontMetrics(w.lbMessage->font()).height();
    struct LabelCase {
        const char* Name;
        std::string Text;
        int Width;
        std::string Expected;
        int Lines;
    } cases[] = {
        { "cut at a blank", "aaaa bbbb cccc", 10, "aaaa bbbb\r\ncccc", 2 },
        { "cut in a word", "ab cdefghijklmnop", 10, "ab cdefgh\r\nijklmnop", 2 },
        { "paragraphs", "one\r\n\r\ntwo", 10, "one\r\n\r\ntwo", 3 },
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        w.lbMessage->SetText(c.Text);
        // The starting height of 5 is arbitrary: WrapLabel sets the height to the number of lines
        // times the font's line height and keeps the width.
        w.lbMessage->resize(c.Width, 5);
        w.WrapLabel(w.lbMessage);
        EXPECT_EQ(w.lbMessage->Text(), c.Expected);
        EXPECT_EQ(w.lbMessage->height(), c.Lines * lineHeight);
        EXPECT_EQ(w.lbMessage->width(), c.Width);
        // The label's displayed text has one newline per break, so the CR LF pairs in the wrapped
        // text appear as single line breaks.
        EXPECT_EQ(w.lbMessage->text().count(QLatin1Char('\n')), c.Lines - 1) << "shown with its own breaks";
    }
}

TEST_F(LayoutTest, StatusTextShowsWholeInTheTooltipOnlyWhenTheBarCutsIt)
{
    TfrmDetect w;
    w.FormActivate(&w);
    // 300 capital Ws are far wider than the bar at the laid-out width.
    const std::string longText(300, 'W');
    struct StatusCase {
        const char* Name;
        std::string Text;
        bool Tooltip;
    } cases[] = {
        { "short text", "Checking COM1", false },
        { "text wider than the bar", longText, true },
        { "empty text", "", false },
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // SetStatus puts the text into the simple text, the shown text, the hint and the
        // accessible name every time. It turns on the tooltip only when the bar cuts the text.
        w.SetStatus(c.Text);
        EXPECT_EQ(w.StatusBar1->SimpleText(), c.Text);
        EXPECT_EQ(w.StatusBar1->text().toStdString(), c.Text);
        EXPECT_EQ(w.StatusBar1->Hint(), c.Text);
        EXPECT_EQ(w.StatusBar1->ShowHint(), c.Tooltip);
        EXPECT_EQ(w.StatusBar1->toolTip().toStdString(), c.Tooltip ? c.Text : "");
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.StatusBar1);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::StatusBar);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.Text);
    }

    // A window widened far enough shows the long text whole: the layout pass re-applies the rule.
    w.SetStatus(longText);
    // SetClientWidth reruns the layout pass; at 40 pixels wider than the text, the text fits and
    // the tooltip goes off.
    w.SetClientWidth(QFontMetrics(w.StatusBar1->font()).horizontalAdvance(QString::fromStdString(longText)) + 40);
    EXPECT_FALSE(w.StatusBar1->ShowHint());
}

TEST_F(LayoutTest, ShowStatusMessageShowsTheCatalogueText)
{
    TfrmDetect w;
    w.ShowStatusMessage(msgSearchingPorts);
    EXPECT_EQ(w.StatusBar1->SimpleText(), Text(w, msgSearchingPorts));
}

TEST_F(LayoutTest, AnimationLoopsOverItsFramesWhileActive)
{
    TfrmDetect w;
    // The animation starts hidden and inactive, at its fixed 48 x 45 size.
    EXPECT_FALSE(w.Animate1->isVisible());
    EXPECT_FALSE(w.Animate1->Active());
    EXPECT_EQ(w.Animate1->size(), QSize(48, 45));
    w.Animate1->SetActive(true);
    std::set<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The event loop runs in 20-millisecond slices for up to 3 seconds, collecting frame numbers
    // until every one of FrameCount frames has been seen.
    while (seen.size() < TAnimate::FrameCount && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        seen.insert(w.Animate1->Frame());
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(TAnimate::FrameCount));
    w.Animate1->SetActive(false);
    // Deactivating resets the animation to frame 0.
    EXPECT_EQ(w.Animate1->Frame(), 0);
}

// The nested pass wraps the outer pass's output again: in the window's real font too, that must
// give the same lines, line ends included.
TEST_F(LayoutTest, WrappingInTheRealFontIsStableUnderASecondPass)
{
    TfrmDetect w;
    const QFont font = w.lbMessage->font();
    // Measures with the label's real font through TextWidth instead of counting characters.
    auto measure = [&](std::string_view s) { return w.TextWidth(font, s); };
    // The text mixes multibyte letters, CR LF breaks, a lone CR and an empty paragraph.
    const std::string text
        = "Si vous choisissez de détecter le téléphone, assurez-vous que votre téléphone a été connecté à un "
          "port COM valide et qu'il a été mis sous tension.\r\n\rIl est recommandé de fermer toute autre "
          "application.\r\n\r\nWählen Sie ein COM-Anschluß aus der Liste aus oder wählen Sie Autom. Erkennung.";
    for (int width : { 120, 250, 457, 514, 700 }) {
        SCOPED_TRACE("width " + std::to_string(width));
        int lines = 0;
        const std::string once = WrapText(text, width, measure, &lines);
        EXPECT_GT(lines, 3);
        // Wrapping the wrapped text again at the same width must give it back unchanged.
        EXPECT_EQ(WrapText(once, width, measure), once);
    }
}

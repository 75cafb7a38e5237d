// The introduction's line-breaking rule, measured in a font whose every character is one unit wide.

#include <gtest/gtest.h>

#include <string>

#include "ui/Wrap.h"

namespace {

// One unit per character: UTF-8 continuation bytes add nothing.
int UnitWidth(std::string_view s)
{
    int n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// One table row: Text is wrapped at Width, Expected is the whole result with \r\n line ends, and
// Lines is the line count WrapText reports.
struct WrapCase {
    const char* Name;
    std::string Text;
    int Width;
    std::string Expected;
    int Lines;
};

} // namespace

TEST(WrapText, UnitWidthExamples)
{
    const WrapCase cases[] = {
        { "cut at the last blank", "aaaa bbbb cccc", 10, "aaaa bbbb\r\ncccc", 2 },
        { "break that leaves 3/5 of the width stays; the rest ends the text", "aaaa bbbb cccc", 9, "aaaa\r\nbbbb cccc",
            2 },
        { "no break character: cut inside the word", "abcdefghijklmnop", 10, "abcdefghi\r\njklmnop", 2 },
        { "break too early: cut inside the word", "ab cdefghijklmnop", 10, "ab cdefgh\r\nijklmnop", 2 },
        { "hyphen stays at the end of the line", "abcdef-ghij klm", 10, "abcdef-\r\nghij klm", 2 },
        { "paragraphs keep one empty line", "one\r\n\r\ntwo", 20, "one\r\n\r\ntwo", 3 },
        { "lone line feed is one line break", "one\ntwo", 20, "one\r\ntwo", 2 },
        { "two carriage returns give an empty line", "one\r\rtwo", 20, "one\r\n\r\ntwo", 3 },
        { "break character that reaches the width is kept", "abcdefghi!jk", 10, "abcdefghi!\r\njk", 2 },
        { "trailing blanks and line ends are dropped", "abc  \r\n\r\n ", 20, "abc", 1 },
        { "blanks after a cut are swallowed", "aaaa      bbbb", 8, "aaaa\r\nbbbb", 2 },
        { "empty text", "", 10, "", 1 },
        { "accented letters are one character each", "ééééé ççç", 6, "ééééé\r\nççç", 2 },
        { "a word of accented letters is cut between characters", "ÄÖÜäöüßÄÖÜ", 4, "ÄÖÜ\r\näöü\r\nßÄÖÜ", 3 },
        // b would reach 0: at least one character goes on each line, so the rule always ends.
        { "label one character wide", "abc", 1, "a\r\nb\r\nc", 3 },
        { "label of no width", "ab", 0, "a\r\nb", 2 },
        { "text that starts with line ends keeps them", "\r\n\r\nabc", 10, "\r\n\r\nabc", 3 },
    };
    for (const WrapCase& c : cases) {
        // Each failure message then names the case, since every row runs inside this one test.
        SCOPED_TRACE(c.Name);
        // Starting at -1, which no row expects, makes a call that never writes the count fail the
        // check instead of passing by chance.
        int lines = -1;
        EXPECT_EQ(WrapText(c.Text, c.Width, UnitWidth, &lines), c.Expected);
        EXPECT_EQ(lines, c.Lines);
    }
}

// The nested layout pass wraps text that the outer pass has wrapped already: the rule must give
// it back unchanged, at every width.
TEST(WrapText, WrappedTextWrapsToItself)
{
    // The text mixes \r\n pairs with a lone \r, so the second pass also checks that line ends,
    // once turned into \r\n, stay as they are.
    const std::string text
        = "Use this program to install your phone on the selected or detected COM port.\r\n\r\n"
          "If you choose to detect the phone, ensure that it is connected (to a valid port), and switched on.\r\n\r\r"
          "Wählen Sie ein COM-Anschluß aus der Liste aus; danach klicken Sie auf Installieren.";
    // Every width from 8 to 120 moves each break point, so the check covers cuts at blanks, after
    // hyphens and inside words.
    for (int width = 8; width <= 120; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::string once = WrapText(text, width, UnitWidth);
        EXPECT_EQ(WrapText(once, width, UnitWidth), once);
    }
}

TEST(WrapText, LinesStayWithinTheWidthButForTheirLastCharacter)
{
    const std::string text = "Si vous choisissez de détecter le téléphone, assurez-vous que votre téléphone a été "
                             "connecté à un port COM valide et qu'il a été mis sous tension.";
    for (int width : { 12, 25, 40 }) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::string out = WrapText(text, width, UnitWidth);
        size_t start = 0;
        // Using <= rather than < makes an output that ends in \r\n yield one last empty line,
        // which the empty-line check then reports.
        while (start <= out.size()) {
            size_t end = out.find("\r\n", start);
            // When no \r\n follows, npos takes the rest of the string as the final line.
            std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A line may fill the width exactly, as in the table's case where a break character
            // reaching the width stays on its line.
            EXPECT_LE(UnitWidth(line), width) << line;
            EXPECT_FALSE(line.empty()) << "no empty line inside a paragraph";
            if (end == std::string::npos)
                break;
            // Skips both bytes of the \r\n pair, so the next line starts at its first character.
            start = end + 2;
        }
    }
}

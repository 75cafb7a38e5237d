#include "ui/Wrap.h"

#include <cstring>
#include <vector>

bool IsWrapBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsWrapBreak(char c)
{
    return IsWrapBlank(c) || (c != 0 && std::strchr("!),-./;?\\]}", c) != nullptr);
}

namespace {

// Length in bytes of the UTF-8 sequence at s[0]; a malformed sequence counts as one byte, so any
// byte string can be wrapped.
size_t SequenceLength(std::string_view s)
{
    auto b = static_cast<unsigned char>(s[0]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (n > s.size())
        return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

// Byte offsets of the ends of the first 0, 1, 2 ... characters: ends[i] is the byte length of the
// first i characters.
std::vector<size_t> CharacterEnds(std::string_view s)
{
    std::vector<size_t> ends { 0 };
    for (size_t at = 0; at < s.size();) {
        at += SequenceLength(s.substr(at));
        ends.push_back(at);
    }
    return ends;
}

} // namespace

std::string WrapText(
    const std::string& text, int width, const std::function<int(std::string_view)>& measure, int* lines)
{
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::vector<size_t> ends = CharacterEnds(rest);
        const size_t count = ends.size() - 1;
        auto at = [&](size_t pos) { return rest[ends[pos - 1]]; }; // first byte of character pos (1-based)

        // Scan: grow the candidate until it reaches the width, the text ends or a line ends.
        size_t b = 0;
        bool lineEnd = false;
        size_t i = 1;
        size_t candidate = 0;
        while (measure(rest.substr(0, ends[candidate])) < width && i <= count && !lineEnd) {
            candidate = i;
            if (IsWrapBreak(at(i)))
                b = i;
            if (at(i) == '\r' || at(i) == '\n')
                lineEnd = true;
            ++i;
        }

        // Choose the cut.
        if (i > count)
            b = count;
        else if (measure(rest.substr(0, ends[b])) < width * 3 / 5 && !lineEnd && i > 2)
            b = i - 2;

        while (b > 0 && IsWrapBlank(at(b)))
            --b;
        // A rest that starts with a character that is no blank must lose at least that character,
        // or the loop would never end (a label narrower than two characters). A rest that starts
        // with blanks gives an empty line and loses the blanks below.
        if (b == 0 && !IsWrapBlank(at(1)))
            b = 1;

        out.append(rest.substr(0, ends[b]));
        rest.remove_prefix(ends[b]);

        int k = 0;
        while (!rest.empty() && IsWrapBlank(rest.front())) {
            if (rest.front() == '\r')
                ++k;
            rest.remove_prefix(1);
        }
        if (k == 0)
            k = 1;
        for (int n = 0; n < k; ++n)
            out += "\r\n";
    }
    while (!out.empty() && IsWrapBlank(out.back()))
        out.pop_back();
    if (lines) {
        int n = 1;
        for (char c : out)
            n += c == '\r';
        *lines = n;
    }
    return out;
}

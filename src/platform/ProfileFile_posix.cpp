#include "platform/ProfileFile.h"

#include "platform/FileReplace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Line {
    std::string Text; // without its line end
    bool Ended;       // a line end followed it
    bool Cr = false;  // a CR came before the line end (or ended the text)
};

// A CR before LF, or at the very end of the text, belongs to the line end whatever the file's
// line ends are: names are matched as a reader sees them. In an LF file the CR stays where it
// was; a CR at the end of the text becomes a whole line end when the line gets one.
std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        bool cr = end > start && text[end - 1] == '\r';
        lines.push_back({text.substr(start, end - start - (cr ? 1 : 0)), nl != std::string::npos, cr});
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// The section name of a "[name]" line, or false.
bool SectionName(const std::string& line, std::string& name)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[')
        return false;
    size_t close = t.find(']');
    name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool IsKeyLine(const std::string& line, const std::string& key)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';')
        return false;
    size_t eq = t.find('=');
    return eq != std::string::npos && SameName(Trim(t.substr(0, eq)), key);
}

} // namespace

std::string RewriteProfileText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& value)
{
    // The first line end decides; a text of one line that ends in CR has its CR LF cut short.
    bool crlf = false;
    if (size_t nl = text.find('\n'); nl != std::string::npos)
        crlf = nl > 0 && text[nl - 1] == '\r';
    else
        crlf = !text.empty() && text.back() == '\r';
    const std::string eol = crlf ? "\r\n" : "\n";
    std::string oneLine = value;
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    const std::string entry = key + "=" + oneLine;

    std::vector<Line> lines = SplitLines(text);
    // Find the section, then the key within it, or the last non-blank line of the section.
    long sectionAt = -1, keyAt = -1, lastAt = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        bool header = SectionName(lines[i].Text, name);
        if (sectionAt < 0) {
            if (header && SameName(name, section)) {
                sectionAt = lastAt = static_cast<long>(i);
            }
            continue;
        }
        if (header)
            break;
        if (IsKeyLine(lines[i].Text, key)) {
            keyAt = static_cast<long>(i);
            break;
        }
        if (!Trim(lines[i].Text).empty())
            lastAt = static_cast<long>(i);
    }

    if (keyAt >= 0) {
        lines[keyAt] = Line{entry, lines[keyAt].Ended};
    } else if (sectionAt >= 0) {
        lines[lastAt].Ended = true;
        lines.insert(lines.begin() + lastAt + 1, Line{entry, true});
    } else {
        if (!lines.empty()) {
            lines.back().Ended = true;
            if (!Trim(lines.back().Text).empty())
                lines.push_back({"", true});
        }
        lines.push_back({"[" + section + "]", true});
        lines.push_back({entry, true});
    }

    std::string out;
    for (const Line& l : lines) {
        out += l.Text;
        if (l.Ended)
            out += l.Cr ? "\r\n" : eol;
        else if (l.Cr)
            out += '\r';
    }
    return out;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    std::string text;
    // A file that exists but cannot be read would lose its other entries: refuse.
    if (int err = ReadFileContents(FFileName, text); err != 0 && err != ENOENT)
        throw EIniFileException("Unable to write to " + FFileName);
    if (ReplaceFileContents(FFileName, RewriteProfileText(text, section, key, value)) != 0)
        throw EIniFileException("Unable to write to " + FFileName);
}

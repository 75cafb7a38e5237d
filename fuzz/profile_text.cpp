// The settings-file writer. The input is "section\0key\0value\0text". After writing, a reader
// that takes the first matching section and in it the first matching key finds the value (line
// ends turned to blanks, outer blanks trimmed as readers do); the lines outside that section are
// the same as before; and writing the same value again changes nothing.
//
// Section and key names come from the program itself, never from the user: inputs whose names
// could not stand in a file ("=" in a key, "]" in a section, line ends, outer blanks, a key that
// reads as a comment or a section) are skipped. The value is arbitrary: it is a command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ProfileFile.h"

namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The lines as a reader sees them: LF ends a line; a CR before it, or at the end of the text,
// belongs to the line end.
std::vector<std::string> ReadLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::optional<std::string> SectionOf(const std::string& line)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[')
        return std::nullopt;
    size_t close = t.find(']');
    return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// Where the first section of that name begins and ends (end exclusive); begin == end when absent.
std::pair<size_t, size_t> SectionRange(const std::vector<std::string>& lines, const std::string& section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionOf(lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && !SectionOf(lines[end]))
            ++end;
        return { i, end };
    }
    return { lines.size(), lines.size() };
}

std::optional<std::string> ReadEntry(const std::string& text, const std::string& section, const std::string& key)
{
    auto lines = ReadLines(text);
    auto [begin, end] = SectionRange(lines, section);
    for (size_t i = begin + 1; i < end; ++i) {
        std::string t = Trim(lines[i]);
        size_t eq = t.find('=');
        if (t.empty() || t[0] == ';' || eq == std::string::npos)
            continue;
        if (SameName(Trim(t.substr(0, eq)), key))
            return Trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

// The lines outside the first section of that name, without blank lines at the end.
std::vector<std::string> Outside(const std::string& text, const std::string& section)
{
    auto lines = ReadLines(text);
    auto [begin, end] = SectionRange(lines, section);
    lines.erase(lines.begin() + long(begin), lines.begin() + long(end));
    while (!lines.empty() && Trim(lines.back()).empty())
        lines.pop_back();
    return lines;
}

bool UsableName(const std::string& name, const char* forbidden)
{
    return !name.empty() && name.find_first_of(forbidden) == std::string::npos && Trim(name) == name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t a = input.find('\0');
    size_t b = a == std::string::npos ? a : input.find('\0', a + 1);
    size_t c = b == std::string::npos ? b : input.find('\0', b + 1);
    if (c == std::string::npos)
        return 0;
    const std::string section = input.substr(0, a);
    const std::string key = input.substr(a + 1, b - a - 1);
    const std::string value = input.substr(b + 1, c - b - 1);
    const std::string text = input.substr(c + 1);
    if (!UsableName(section, "\r\n]") || !UsableName(key, "\r\n=") || key[0] == ';' || key[0] == '[')
        return 0;

    const std::string out = RewriteProfileText(text, section, key, value);

    std::string expected = value;
    for (char& ch : expected)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    auto read = ReadEntry(out, section, key);
    FUZZ_CHECK(read.has_value(), "the written key is found in its section");
    FUZZ_CHECK(*read == Trim(expected), "the written key reads back the value");
    FUZZ_CHECK(Outside(out, section) == Outside(text, section), "lines outside the section stay as they were");
    FUZZ_CHECK(RewriteProfileText(out, section, key, value) == out, "writing the same value again changes nothing");
    return 0;
}

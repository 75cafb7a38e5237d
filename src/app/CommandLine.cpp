/*
 * Turns a program path and its separate arguments into one command line. It quotes wherever white
 * space or a double quote would otherwise split or end an argument. It also converts that line
 * between UTF-8 and code points. DecodeCommandText and EncodeCommandText undo each other for any
 * byte string: a valid sequence becomes its code point, every other byte becomes U+DC00 plus that
 * byte, and encoding maps that range back to the single byte.
 */
#include "app/CommandLine.h"

namespace {

bool NeedsQuotes(const std::string& text)
{
    // Every ASCII white-space character counts, not only the blank, so a tab or a line end inside
    // an argument also gets the argument quoted.
    return text.find_first_of(" \t\n\v\f\r\"") != std::string::npos;
}

void AppendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        // Inner quotes are doubled, so a"b is written "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Decoding rejects encoded surrogates, so U+DC80 to U+DCFF can stand for raw bytes without
// clashing with a character that really was in the text.
constexpr char32_t EscapedByteBase = 0xDC00;

} // namespace

std::string BuildCommandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::string path = program;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    std::string line;
    if (NeedsQuotes(path))
        AppendQuoted(line, path);
    else
        line = path;

    for (const std::string& arg : args) {
        line += ' ';
        if (arg.empty()) {
            line += "\"\"";
        } else if (!NeedsQuotes(arg)) {
            line += arg;
        } else if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && IsAsciiLetter(arg[1])) {
            line += arg.substr(0, 2);
            AppendQuoted(line, arg.substr(2));
        } else {
            AppendQuoted(line, arg);
        }
    }
    return line;
}

std::u32string DecodeCommandText(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    // Past the end, byte() gives zero, which is no continuation byte, so a sequence cut short at
    // the end of the text is escaped byte by byte.
    auto byte = [&](size_t i) -> unsigned { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    auto cont = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    size_t i = 0;
    while (i < text.size()) {
        unsigned c = byte(i);
        size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            n = 2;
            cp = ((c & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            // Example: E0 80 80 decodes to 0, which is an overlong form, so n stays zero and all
            // three bytes are escaped one at a time.
            cp = ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            // Overlong forms and encoded surrogates are not valid UTF-8.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF))
                n = 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6)
                | (byte(i + 3) & 0x3Fu);
            if (cp >= 0x10000 && cp <= 0x10FFFF)
                n = 4;
        }
        if (n == 0) {
            out += EscapedByteBase + c;
            ++i;
        } else {
            out += cp;
            i += n;
        }
    }
    return out;
}

std::string EncodeCommandText(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp >= EscapedByteBase + 0x80 && cp <= EscapedByteBase + 0xFF) {
            out += static_cast<char>(cp - EscapedByteBase);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

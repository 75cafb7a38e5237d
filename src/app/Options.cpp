// The option set: one walk over the raw command line while the window is being constructed.
//
// The walk works on code points. Every code point from 128 up behaves as the upper half of the
// original 8-bit character set did: it is never white space and it ends the skip over the rest of
// a word.

#include "app/CommandLine.h"
#include "platform/Application.h"
#include "ui/Detect.h"

namespace {

constexpr int ArgumentLimit = 260;

// The character at a position; the terminating zero past the end.
char32_t CharAt(const std::u32string& text, size_t position)
{
    return position < text.size() ? text[position] : U'\0';
}

// White space as the C library's isspace sees it in the "C" locale.
bool IsWhite(char32_t c)
{
    return c == U' ' || (c >= U'\t' && c <= U'\r');
}

// The rest of a word after an argument: every character of code 33 to 127 is stepped over.
size_t SkipWord(const std::u32string& text, size_t position)
{
    for (char32_t c = CharAt(text, position); c >= 33 && c <= 127; c = CharAt(text, ++position)) { }
    return position;
}

} // namespace

void TfrmDetect::ParseCommandLine()
{
    FCommandText = DecodeCommandText(Application->CommandLine);
    // The walk ends at the first zero, as it would at the end of the raw text.
    if (size_t zero = FCommandText.find(U'\0'); zero != std::u32string::npos)
        FCommandText.resize(zero);

    size_t position = 0;
    for (;;) {
        char32_t c = CharAt(FCommandText, position++);
        if (c == U'\0')
            return;
        if (c != U'-' && c != U'/')
            continue;
        char32_t letter = CharAt(FCommandText, position);
        if (letter == U'\0')
            return;
        ++position;
        switch (letter) {
        case U'D':
        case U'd': {
            StringArg arg = ReadStringArg(position, ArgumentLimit);
            FDisplayName = arg.Text;
            position = arg.Position;
            break;
        }
        case U'L':
        case U'l': {
            NumberArg arg = ReadNumberArg(position);
            // The low byte read as a signed 8-bit value: 255 gives -1, 258 gives 2.
            FLanguage = arg.Value < 0 ? 0 : static_cast<int8_t>(static_cast<uint8_t>(arg.Value & 0xFF));
            position = arg.Position;
            break;
        }
        case U'M':
        case U'm': {
            NumberArg arg = ReadNumberArg(position);
            if (arg.Value >= 0 && arg.Value <= 4)
                FSetupMode = arg.Value;
            else if (arg.Value == 1001)
                FSetupMode = 1;
            else
                FSetupMode = 0;
            position = arg.Position;
            break;
        }
        case U'R':
        case U'r':
            FTraceEnabled = true;
            break;
        case U'V':
        case U'v': {
            StringArg arg = ReadStringArg(position, ArgumentLimit);
            FExtraArgs = arg.Text;
            position = arg.Position;
            break;
        }
        case U'W':
        case U'w':
            FLogEnabled = true;
            break;
        default:
            break;
        }
    }
}

TfrmDetect::NumberArg TfrmDetect::ReadNumberArg(size_t position)
{
    // As atol: white space, one optional sign, decimal digits. The value wraps modulo 2^32 as
    // the 32-bit C library's accumulation did.
    size_t p = position;
    while (IsWhite(CharAt(FCommandText, p)))
        ++p;
    bool negative = false;
    if (char32_t sign = CharAt(FCommandText, p); sign == U'+' || sign == U'-') {
        negative = sign == U'-';
        ++p;
    }
    uint32_t value = 0;
    for (char32_t c = CharAt(FCommandText, p); c >= U'0' && c <= U'9'; c = CharAt(FCommandText, ++p))
        value = value * 10u + static_cast<uint32_t>(c - U'0');
    if (negative)
        value = 0u - value;

    // The word is skipped from where the number began, not from where it ended.
    return { static_cast<int32_t>(value), SkipWord(FCommandText, position) };
}

TfrmDetect::StringArg TfrmDetect::ReadStringArg(size_t position, int limit)
{
    std::u32string text;
    size_t p = position;
    bool quoted = CharAt(FCommandText, p) == U'"';
    if (quoted)
        ++p;
    int copied = 0;
    while (copied < limit) {
        char32_t c = CharAt(FCommandText, p);
        if (c == U'\0')
            break;
        if (IsWhite(c)) {
            ++p;
            if (!quoted)
                break;
        } else if (c == U'"' && quoted) {
            ++p;
            if (CharAt(FCommandText, p) != U'"')
                break; // the closing quote
            ++p; // two double quotes stand for one
        } else {
            ++p;
        }
        text += c;
        ++copied;
    }
    return { EncodeCommandText(text), SkipWord(FCommandText, p) };
}

/*
 * Holds a REGEDIT4 registry text in memory as a store that can be queried and edited while every
 * line that is not changed keeps its exact bytes, comments and line ends. Parser cuts the text
 * into items (header, comments, [key] lines and values, with hex continuation lines joined), and
 * Parse groups them into a preamble and Sections whose Entries keep their raw lines. Queries
 * compare case-folded key and value names, and a key may be spread over several sections, where
 * later lines win. Edits replace or insert entries with freshly formatted lines, and Serialize
 * concatenates all raw lines again. ModifyRegistryStore runs read, change and write under a lock
 * file, and MergeRegFile applies an import file with its deletions.
 */
#include "platform/RegistryStore.h"

#include "platform/FileReplace.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Text ------------------------------------------------------------------------------------

// Code page 1252 at 0x80..0x9F; the five unassigned bytes keep their C1 code points.
const char16_t kCp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

// Writes one code point as one to three UTF-8 bytes; callers pass only a byte value or a table
// entry, all below 0x10000, e.g. 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i)
{
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // The lead byte fixes the length; C0, C1 and F5..FF can never start a sequence, so they give 0
    // and fall back to the 8-bit reading.
    size_t n = c < 0x80            ? 1
        : (c >= 0xC2 && c <= 0xDF) ? 2
        : (c >= 0xE0 && c <= 0xEF) ? 3
        : (c >= 0xF0 && c <= 0xF4) ? 4
                                   : 0;
    // Checking the length against the size first keeps b(i + k) below from reading past the end.
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
    if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0)))
        return 0; // overlong, or a surrogate
    // F0 followed by less than 0x90 is overlong, and F4 followed by 0x90 or more lies above
    // U+10FFFF.
    if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90)))
        return 0;
    return n;
}

// The store's texts are UTF-8; a byte that does not fit is taken as code page 1252, so a file
// written by an 8-bit tool still reads as the characters it meant.
std::string DecodeText(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Well-formed sequences are copied unchanged, so text that is already UTF-8 passes through
        // as it is.
        if (size_t n = Utf8SequenceLength(s, i)) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i++]);
        // Only bytes from 0x80 up reach here: 0x80..0x9F go through the table, 0xA0..0xFF keep
        // their own code point, e.g. 0xE9 becomes C3 A9.
        AppendUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : char32_t(c));
    }
    return out;
}

std::string Fold(const std::string& s)
{
    // Used only to compare names, never written out; going through QString upper-cases non-ASCII
    // letters too, so "schlüssel" and "SCHLÜSSEL" match.
    return QString::fromStdString(s).toUpper().toStdString();
}

bool IsBlank(char c)
{
    // Only space and tab count; a carriage return is removed by Content instead.
    return c == ' ' || c == '\t';
}

std::string TrimLeft(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s)
{
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return s.substr(0, n);
}

// A raw line without its line end.
std::string Content(const std::string& raw)
{
    size_t n = raw.size();
    // Removes "\n" first and then "\r", so "\r\n", a bare "\n" and a missing line end all give the
    // same content.
    if (n > 0 && raw[n - 1] == '\n')
        --n;
    if (n > 0 && raw[n - 1] == '\r')
        --n;
    return raw.substr(0, n);
}

bool IsBlankLine(const std::string& raw)
{
    return TrimLeft(Content(raw)).empty();
}

bool StartsWithNoCase(const std::string& s, size_t pos, const char* word)
{
    size_t n = std::strlen(word);
    if (s.size() < pos + n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[pos + i])) != word[i])
            return false;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- Paths -----------------------------------------------------------------------------------

const char* const kRootNames[] = { "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA" };

// Splits a key path into its names: one trailing backslash is allowed, empty names are not, and
// the first name must be a root key.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts)
{
    // One trailing backslash is dropped first, so "HKEY_USERS\A\" splits like "HKEY_USERS\A",
    // while "A\\B" or an empty path fails on the empty name.
    std::string p = path;
    if (!p.empty() && p.back() == '\\')
        p.pop_back();
    parts->clear();
    size_t start = 0;
    while (true) {
        size_t end = p.find('\\', start);
        std::string name = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty())
            return false;
        parts->push_back(name);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The root check folds case, so "hkey_users\A" is accepted too.
    return IsRegistryRootName((*parts)[0]);
}

std::vector<std::string> FoldAll(const std::vector<std::string>& parts)
{
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (const auto& p : parts)
        out.push_back(Fold(p));
    return out;
}

// Joins only the first count names, which lets a caller build a parent path.
std::string JoinPath(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += '\\';
        out += parts[i];
    }
    return out;
}

// ---- Values ----------------------------------------------------------------------------------

std::string Quote(const std::string& text)
{
    // Escapes exactly the two characters that ParseQuoted turns back, so a text survives a write
    // and a read unchanged.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string HexByte(uint8_t b)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

// Lines of one value as regedit writes them: hex data wraps before column 77 with a trailing
// backslash, continuation lines indented by two blanks.
std::vector<std::string> FormatValue(const RegValue& v, const std::string& eol)
{
    // An empty name is the key's default value, written as @.
    std::string head = v.Name.empty() ? "@=" : Quote(v.Name) + "=";
    auto hexLines = [&](const std::string& tag, const std::vector<uint8_t>& data) {
        std::vector<std::string> lines;
        std::string line = head + tag;
        for (size_t i = 0; i < data.size(); ++i) {
            std::string item = HexByte(data[i]) + (i + 1 < data.size() ? "," : "");
            // Wraps before a line would pass 76 characters, never before the first byte; with the
            // 8-character head "X"=hex: and 3-character items, 22 bytes fit on the first line (74
            // characters) and 24 on each continuation line.
            if (line.size() + item.size() > 76 && i > 0) {
                lines.push_back(line + "\\" + eol);
                line = "  ";
            }
            line += item;
        }
        lines.push_back(line + eol);
        return lines;
    };
    // Text stored as hex gets a terminating zero byte, which ParseHex cuts off again when it reads
    // the text back.
    auto textBytes = [](const std::string& text) {
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        return data;
    };
    switch (v.Type) {
    case RegValueType::String:
        // A text holding CR, LF or NUL cannot be written in quotes, so it falls back to hex(1).
        if (v.Text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
            return { head + Quote(v.Text) + eol };
        return hexLines("hex(1):", textBytes(v.Text)); // a quoted text cannot hold a line end
    case RegValueType::ExpandString:
        return hexLines("hex(2):", textBytes(v.Text));
    case RegValueType::Dword: {
        char buf[16];
        // Always eight lower-case digits, e.g. 255 becomes dword:000000ff.
        std::snprintf(buf, sizeof buf, "%08x", v.Dword);
        return { head + "dword:" + buf + eol };
    }
    case RegValueType::Binary:
        return hexLines("hex:", v.Data);
    case RegValueType::Other: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.OtherType);
        return hexLines(buf, v.Data);
    }
    }
    // Reached only when Type holds a value outside the enumeration.
    return {};
}

// ---- Parser ----------------------------------------------------------------------------------

struct Item {
    // Other covers blank lines and ';' comments; they are kept so they can be written back.
    enum Kind { Other, Header, Section, Value } K = Other;
    std::vector<std::string> Raw; // the lines, each with its line end (the file's last may lack one)
    std::vector<std::string> Parts; // Section: the key's names
    bool Delete = false; // Section "[-KEY]", or Value "Name"=-
    RegValue V;
};

// Eol is the line end found on the first line; new lines written later use it too.
struct ParseResult {
    std::vector<Item> Items;
    std::string Eol = "\n";
    bool HasHeader = false;
};

class Parser {
public:
    // Keeps references to text and source, so both must outlive Run.
    Parser(const std::string& text, const std::string& source, bool allowDeletions)
        : FText(text)
        , FSource(source)
        , FAllowDeletions(allowDeletions)
    {
    }

    ParseResult Run()
    {
        ParseResult r;
        // The style is judged from the first line end only: CRLF if the first '\n' follows a '\r',
        // otherwise LF.
        if (size_t nl = FText.find('\n'); nl != std::string::npos && nl > 0 && FText[nl - 1] == '\r')
            r.Eol = "\r\n";
        bool inSection = false;
        while (NextLine()) {
            std::string content = Content(FRaw);
            // A byte-order mark is removed only for classifying the first line; Raw keeps it, and
            // Serialize depends on that.
            if (FLineNo == 1 && content.rfind("\xEF\xBB\xBF", 0) == 0)
                content.erase(0, 3);
            std::string line = TrimLeft(content);
            Item item;
            item.Raw.push_back(FRaw);
            // Blank and comment lines are accepted anywhere, even before the header.
            if (line.empty() || line[0] == ';') {
                item.K = Item::Other;
            } else if (!r.HasHeader) {
                if (TrimRight(line) != "REGEDIT4")
                    Fail("the file does not begin with the line REGEDIT4");
                item.K = Item::Header;
                r.HasHeader = true;
            } else if (line[0] == '[') {
                ParseSection(TrimRight(line), item);
                // Stays set after any [key] line, including a deletion, so values after [-KEY]
                // still parse.
                inSection = true;
            } else if (line[0] == '"' || line[0] == '@') {
                if (!inSection)
                    Fail("a value before the first [key] line");
                ParseValue(line, item);
            } else {
                Fail("neither a [key] line, a value nor a comment");
            }
            r.Items.push_back(std::move(item));
        }
        return r;
    }

private:
    // Each raw line keeps its '\n', and the file's last line may lack one; FLineNo also counts
    // continuation lines, so errors name the line actually reached.
    bool NextLine()
    {
        if (FPos >= FText.size())
            return false;
        size_t nl = FText.find('\n', FPos);
        size_t end = nl == std::string::npos ? FText.size() : nl + 1;
        FRaw = FText.substr(FPos, end - FPos);
        FPos = end;
        ++FLineNo;
        return true;
    }

    [[noreturn]] void Fail(const std::string& reason) const
    {
        throw ERegistryException(
            "Malformed registry file " + FSource + ", line " + std::to_string(FLineNo) + ": " + reason);
    }

    void ParseSection(const std::string& line, Item& item)
    {
        // The line is already trimmed and starts with '[', so back() is safe; "[]" passes here and
        // then fails in SplitKeyPath on the empty path.
        if (line.back() != ']')
            Fail("a [key] line without its closing bracket");
        std::string path = line.substr(1, line.size() - 2);
        // A leading '-' marks a deletion such as "[-HKEY_USERS\A]"; the store's own file may not
        // contain one.
        if (!path.empty() && path[0] == '-') {
            if (!FAllowDeletions)
                Fail("a key deletion [-KEY] belongs in a file to import, not in the store");
            item.Delete = true;
            path.erase(0, 1);
        }
        // The path is decoded before splitting, so 8-bit names compare and write back as UTF-8.
        if (!SplitKeyPath(DecodeText(path), &item.Parts))
            Fail("\"" + DecodeText(path) + "\" is not a key path beginning with a root key such as HKEY_LOCAL_MACHINE");
        item.K = Item::Section;
    }

    // Reads a quoted text at s[pos] (a quote); \\ and \" stand for \ and ", any other backslash
    // is kept as it is.
    std::string ParseQuoted(const std::string& s, size_t& pos)
    {
        std::string out;
        // Parsing starts after the opening quote at s[pos].
        for (size_t i = pos + 1; i < s.size(); ++i) {
            // No writer puts a NUL byte in a text file; one here is damage (a crash can leave
            // zeros in a file), and a text ends at its first NUL when written back as hex(1).
            if (s[i] == '\0')
                Fail("a NUL byte inside a quoted text");
            if (s[i] == '"') {
                // pos moves past the closing quote; decoding runs only after the escapes are
                // removed, on the collected bytes.
                pos = i + 1;
                return DecodeText(out);
            }
            if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
                ++i;
            out += s[i];
        }
        // Fail throws, so the end of the function is never reached.
        Fail("a quoted text without its closing quote");
    }

    void ParseValue(const std::string& line, Item& item)
    {
        item.K = Item::Value;
        size_t pos = 0;
        // '@' is the default value and leaves Name empty.
        if (line[0] == '@')
            pos = 1;
        else
            item.V.Name = ParseQuoted(line, pos);
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos >= line.size() || line[pos] != '=')
            Fail("a value name without \"=\"");
        ++pos;
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        std::string rest = TrimRight(line.substr(pos));
        // "=-" deletes the value; it is allowed only when parsing an import file.
        if (rest == "-") {
            if (!FAllowDeletions)
                Fail("a value deletion (=-) belongs in a file to import, not in the store");
            item.Delete = true;
        } else if (!rest.empty() && rest[0] == '"') {
            size_t p = 0;
            item.V.Type = RegValueType::String;
            item.V.Text = ParseQuoted(rest, p);
            // rest is trimmed on the right, so only trailing blanks may follow the closing quote.
            if (p != rest.size())
                Fail("text after the closing quote");
        } else if (StartsWithNoCase(rest, 0, "dword:")) {
            std::string digits = rest.substr(6);
            // One to eight hexadecimal digits always fit in 32 bits, so stoul cannot throw or
            // overflow here.
            if (digits.empty() || digits.size() > 8
                || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; }))
                Fail("a dword value needs one to eight hexadecimal digits");
            item.V.Type = RegValueType::Dword;
            item.V.Dword = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        } else if (StartsWithNoCase(rest, 0, "hex")) {
            ParseHex(rest, item);
        } else {
            Fail("value data that is neither \"text\", dword: nor hex:");
        }
    }

    void ParseHex(std::string rest, Item& item)
    {
        // A plain "hex:" means type 3, binary data.
        uint32_t type = 3;
        size_t p = 3;
        if (p < rest.size() && rest[p] == '(') {
            size_t close = rest.find(')', p);
            std::string digits = close == std::string::npos ? "" : rest.substr(p + 1, close - p - 1);
            if (digits.empty() || digits.size() > 8
                || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; }))
                Fail("hex(N) needs a hexadecimal type number");
            type = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
            // Moves past ')', so p points to where the ':' must be.
            p = close + 1;
        }
        if (p >= rest.size() || rest[p] != ':')
            Fail("hex data without \":\"");
        std::string data = rest.substr(p + 1);
        // A trailing backslash continues the data on the next line.
        while (!data.empty() && data.back() == '\\') {
            data.pop_back();
            if (!NextLine())
                Fail("the hex data continues past the end of the file");
            // Each continuation line joins the same item, so the whole value is rewritten or
            // removed as one entry.
            item.Raw.push_back(FRaw);
            // The indentation of continuation lines is removed before the pieces are joined.
            data += TrimRight(TrimLeft(Content(FRaw)));
        }
        std::vector<uint8_t> bytes;
        size_t start = 0;
        // Using <= lets a final empty token after a trailing comma be seen: "01,02," gives two
        // bytes, "01,,02" fails, and "hex:" alone gives no bytes.
        while (start <= data.size()) {
            size_t comma = data.find(',', start);
            std::string token = TrimRight(
                TrimLeft(data.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            bool last = comma == std::string::npos;
            if (token.empty()) {
                if (!last) // only a trailing comma may leave an empty place
                    Fail("an empty byte in hex data");
            } else {
                // Each byte is one or two hexadecimal digits, so "1" is read as 0x01.
                if (token.size() > 2 || HexDigit(token[0]) < 0 || (token.size() == 2 && HexDigit(token[1]) < 0))
                    Fail("\"" + token + "\" is not a hexadecimal byte");
                bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
            }
            if (last)
                break;
            start = comma + 1;
        }
        RegValue& v = item.V;
        v.Data = bytes;
        // The text ends at the first NUL, which drops the terminator that FormatValue writes.
        auto text = [&] {
            std::string s(bytes.begin(), bytes.end());
            return DecodeText(s.substr(0, s.find('\0')));
        };
        // Text types keep both the raw Data and the decoded Text.
        if (type == 1 || type == 2) {
            v.Type = type == 1 ? RegValueType::String : RegValueType::ExpandString;
            v.Text = text();
        } else if (type == 3) {
            v.Type = RegValueType::Binary;
        } else if (type == 4 && bytes.size() == 4) {
            v.Type = RegValueType::Dword;
            v.Dword
                = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        } else {
            v.Type = RegValueType::Other;
            v.OtherType = type;
        }
    }

    const std::string& FText;
    const std::string& FSource;
    bool FAllowDeletions;
    size_t FPos = 0;
    int FLineNo = 0;
    std::string FRaw;
};

// ---- Files -----------------------------------------------------------------------------------

std::string FolderOf(const std::string& file)
{
    // "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

[[noreturn]] void FailWrite(const std::string& file, int err)
{
    throw ERegistryException("Cannot write the registry store " + file + ": " + std::strerror(err));
}

// Recursion creates missing ancestors first and stops at a folder that exists or where FolderOf
// returns its own input ("/" or ".").
void MakeFolders(const std::string& folder, const std::string& file)
{
    struct stat st { };
    if (::stat(folder.c_str(), &st) == 0)
        return;
    std::string parent = FolderOf(folder);
    if (parent != folder)
        MakeFolders(parent, file);
    // EEXIST is accepted because another process may create the folder between stat and mkdir.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        FailWrite(file, errno);
}

// A writer that dies between writing and renaming leaves its temporary file behind; the next
// writer, holding the lock, removes it.
void RemoveStrayTemps(const std::string& folder, const std::string& file)
{
    // Every entry whose name starts with the prefix from FileReplace is removed; the caller must
    // already hold the lock so that no live writer's file is deleted.
    std::string prefix = TempFilePrefix(file);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlink((folder + "/" + e->d_name).c_str());
    }
    ::closedir(d);
}

void ReplaceFile(const std::string& file, const std::string& text)
{
    if (int err = ReplaceFileContents(file, text); err != 0)
        FailWrite(file, err);
}

class LockFile {
public:
    explicit LockFile(const std::string& file)
    {
        std::string path = file + ".lock";
        FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FFd < 0)
            throw ERegistryException(
                "Cannot lock the registry store " + file + ": " + path + ": " + std::strerror(errno));
        // A signal interrupting the wait is retried; any other error closes the descriptor before
        // throwing.
        while (::flock(FFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int err = errno;
                ::close(FFd);
                throw ERegistryException("Cannot lock the registry store " + file + ": " + std::strerror(err));
            }
        }
    }
    ~LockFile() { ::close(FFd); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    int FFd = -1;
};

} // namespace

// The table is upper case, so folding the name makes the match case-insensitive.
bool IsRegistryRootName(const std::string& name)
{
    for (const char* root : kRootNames)
        if (Fold(name) == root)
            return true;
    return false;
}

// ---- The store -------------------------------------------------------------------------------

struct Entry {
    // IsValue is false for blank and comment lines; FoldedName is set only for values.
    bool IsValue = false;
    std::vector<std::string> Raw;
    RegValue Value;
    std::string FoldedName;
};

// Parts keep the spelling to write, FoldedParts are for comparing; HeaderRaw is the [key] line
// with its line end.
struct Section {
    std::vector<std::string> Parts;
    std::vector<std::string> FoldedParts;
    std::string HeaderRaw;
    std::vector<Entry> Entries;
};

struct RegistryStore::Impl {
    std::vector<std::string> Preamble; // the lines before the first key: header, comments
    std::vector<Section> Sections;
    std::string Eol = "\n";
    bool HasHeader = false;

    // True when s is the key given by folded or any key below it.
    static bool HasPrefix(const Section& s, const std::vector<std::string>& folded)
    {
        return s.FoldedParts.size() >= folded.size() && std::equal(folded.begin(), folded.end(), s.FoldedParts.begin());
    }

    // Finds the text's very last raw line: only the last section is searched, falling back to its
    // header when none of its entries has lines, and to the preamble when there are no sections.
    std::string* LastLine()
    {
        for (auto s = Sections.rbegin(); s != Sections.rend(); ++s) {
            for (auto e = s->Entries.rbegin(); e != s->Entries.rend(); ++e)
                if (!e->Raw.empty())
                    return &e->Raw.back();
            return &s->HeaderRaw;
        }
        return Preamble.empty() ? nullptr : &Preamble.back();
    }

    // A blank line as an entry, in the store's line-end style.
    Entry BlankLine() const
    {
        Entry e;
        e.Raw.push_back(Eol);
        return e;
    }

    // The trailing blank entry is not a value, so SetValue inserts new values before it and the
    // key stays followed by a blank line.
    Section NewSection(const std::vector<std::string>& parts) const
    {
        Section s;
        s.Parts = parts;
        s.FoldedParts = FoldAll(parts);
        s.HeaderRaw = "[" + JoinPath(parts, parts.size()) + "]" + Eol;
        s.Entries.push_back(BlankLine());
        return s;
    }

    // A new key goes at the end of the file, after a blank line.
    Section& AppendSection(const std::vector<std::string>& parts)
    {
        // The last line gets a line end if it lacks one, so the new header starts on a line of its
        // own.
        if (std::string* last = LastLine()) {
            if (last->empty() || last->back() != '\n')
                *last += Eol;
            // A separating blank line is added unless the text already ends with one.
            if (!IsBlankLine(*last)) {
                if (Sections.empty())
                    Preamble.push_back(Eol);
                else
                    Sections.back().Entries.push_back(BlankLine());
            }
        }
        Sections.push_back(NewSection(parts));
        return Sections.back();
    }

    Entry MakeValueEntry(const RegValue& v) const
    {
        Entry e;
        e.IsValue = true;
        e.Value = v;
        e.FoldedName = Fold(v.Name);
        e.Raw = FormatValue(v, Eol);
        return e;
    }
};

RegistryStore::RegistryStore()
    : FImpl(std::make_unique<Impl>())
{
}
RegistryStore::~RegistryStore() = default;
RegistryStore::RegistryStore(RegistryStore&&) noexcept = default;
RegistryStore& RegistryStore::operator=(RegistryStore&&) noexcept = default;

RegistryStore RegistryStore::Parse(const std::string& text, const std::string& source)
{
    // Deletions are refused here: the store's own file may not contain them.
    ParseResult r = Parser(text, source, false).Run();
    RegistryStore store;
    Impl& d = *store.FImpl;
    d.Eol = r.Eol;
    d.HasHeader = r.HasHeader;
    for (Item& item : r.Items) {
        if (item.K == Item::Section) {
            Section s;
            s.Parts = item.Parts;
            s.FoldedParts = FoldAll(item.Parts);
            // HeaderRaw keeps the section line exactly as read, including its line end.
            s.HeaderRaw = item.Raw[0];
            d.Sections.push_back(std::move(s));
        } else if (d.Sections.empty()) {
            // Everything before the first [key] line, header included, goes to the preamble.
            d.Preamble.insert(d.Preamble.end(), item.Raw.begin(), item.Raw.end());
        } else {
            Entry e;
            e.IsValue = item.K == Item::Value;
            e.Raw = std::move(item.Raw);
            if (e.IsValue) {
                e.Value = std::move(item.V);
                e.FoldedName = Fold(e.Value.Name);
            }
            d.Sections.back().Entries.push_back(std::move(e));
        }
    }
    return store;
}

std::string RegistryStore::Serialize() const
{
    const Impl& d = *FImpl;
    // Collects pointers to every raw line in file order: preamble, then each header followed by
    // its entries.
    std::vector<const std::string*> lines;
    for (const auto& l : d.Preamble)
        lines.push_back(&l);
    for (const auto& s : d.Sections) {
        lines.push_back(&s.HeaderRaw);
        for (const auto& e : s.Entries)
            for (const auto& l : e.Raw)
                lines.push_back(&l);
    }
    std::string out;
    size_t skip = 0; // of the first line: a byte-order mark that goes before the header
    // A store read without a header (empty or comments only) gets REGEDIT4 and a blank line; a
    // byte-order mark on the first line is moved in front of it.
    if (!d.HasHeader) {
        // Anywhere but at the very beginning, the mark would make its line malformed.
        const std::string bom = "\xEF\xBB\xBF";
        if (!lines.empty() && lines[0]->starts_with(bom)) {
            out = bom;
            skip = bom.size();
        }
        out += "REGEDIT4" + d.Eol + d.Eol;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        out.append(*lines[i], i == 0 ? skip : 0);
        // A line without a line end gets one when more lines follow; only the very last line may
        // stay without one.
        if (i + 1 < lines.size() && (lines[i]->empty() || lines[i]->back() != '\n'))
            out += d.Eol;
    }
    return out;
}

bool RegistryStore::KeyExists(const std::string& path) const
{
    std::vector<std::string> parts;
    if (!SplitKeyPath(path, &parts))
        return false;
    // A root key alone always counts as existing.
    if (parts.size() == 1)
        return true;
    auto folded = FoldAll(parts);
    // A key also exists when only keys below it have sections, e.g. [HKEY_USERS\A\B] alone makes
    // HKEY_USERS\A exist.
    return std::any_of(
        FImpl->Sections.begin(), FImpl->Sections.end(), [&](const Section& s) { return Impl::HasPrefix(s, folded); });
}

std::vector<std::string> RegistryStore::SubKeyNames(const std::string& path) const
{
    std::vector<std::string> names, seen, parts;
    if (!SplitKeyPath(path, &parts))
        return names;
    auto folded = FoldAll(parts);
    for (const auto& s : FImpl->Sections) {
        // Only sections deeper than the path and starting with it count; the next name below the
        // path is taken from each.
        if (s.Parts.size() <= parts.size() || !Impl::HasPrefix(s, folded))
            continue;
        const std::string& f = s.FoldedParts[parts.size()];
        // Names are unique by folded form and keep the first spelling seen: sections for R\A\B and
        // R\a\C give only "A".
        if (std::find(seen.begin(), seen.end(), f) == seen.end()) {
            seen.push_back(f);
            names.push_back(s.Parts[parts.size()]);
        }
    }
    return names;
}

std::vector<RegValue> RegistryStore::Values(const std::string& path) const
{
    std::vector<RegValue> values;
    std::vector<std::string> parts, seen;
    if (!SplitKeyPath(path, &parts))
        return values;
    auto folded = FoldAll(parts);
    for (const auto& s : FImpl->Sections) {
        // Only sections for exactly this key count, and all of them are merged in file order.
        if (s.FoldedParts != folded)
            continue;
        for (const auto& e : s.Entries) {
            if (!e.IsValue)
                continue;
            auto it = std::find(seen.begin(), seen.end(), e.FoldedName);
            if (it == seen.end()) {
                seen.push_back(e.FoldedName);
                values.push_back(e.Value);
            } else {
                values[size_t(it - seen.begin())] = e.Value; // a later line wins, as on import
            }
        }
    }
    return values;
}

const RegValue* RegistryStore::FindValue(const std::string& path, const std::string& name) const
{
    std::vector<std::string> parts;
    if (!SplitKeyPath(path, &parts))
        return nullptr;
    auto folded = FoldAll(parts);
    std::string foldedName = Fold(name);
    const RegValue* found = nullptr;
    // Every match is visited, so the last one in file order is returned, as Values does.
    for (const auto& s : FImpl->Sections)
        if (s.FoldedParts == folded)
            for (const auto& e : s.Entries)
                if (e.IsValue && e.FoldedName == foldedName)
                    found = &e.Value;
    return found;
}

namespace {
// Throws on an invalid path instead of returning false, for the methods that change the store.
std::vector<std::string> CheckedParts(const std::string& path)
{
    std::vector<std::string> parts;
    if (!SplitKeyPath(path, &parts))
        throw ERegistryException(
            "\"" + path + "\" is not a key path beginning with a root key such as HKEY_LOCAL_MACHINE");
    return parts;
}
} // namespace

void RegistryStore::CreateKey(const std::string& path)
{
    auto parts = CheckedParts(path);
    // No section is added when the key already exists, even if it exists only through keys below
    // it.
    if (!KeyExists(path))
        FImpl->AppendSection(parts);
}

void RegistryStore::SetValue(const std::string& path, const RegValue& value)
{
    Impl& d = *FImpl;
    auto parts = CheckedParts(path);
    auto folded = FoldAll(parts);
    std::string foldedName = Fold(value.Name);
    // Every occurrence of the name under this key, as (section, entry) pairs in file order.
    std::vector<std::pair<size_t, size_t>> existing;
    Section* last = nullptr;
    for (size_t i = 0; i < d.Sections.size(); ++i) {
        if (d.Sections[i].FoldedParts != folded)
            continue;
        last = &d.Sections[i];
        for (size_t j = 0; j < d.Sections[i].Entries.size(); ++j)
            if (d.Sections[i].Entries[j].IsValue && d.Sections[i].Entries[j].FoldedName == foldedName)
                existing.emplace_back(i, j);
    }
    if (!existing.empty()) {
        // The last occurrence gets the new lines and keeps its place; the earlier duplicates are
        // removed.
        auto [si, ei] = existing.back();
        d.Sections[si].Entries[ei] = d.MakeValueEntry(value);
        // Erasing from back to front keeps the remaining indices valid when several duplicates
        // share a section.
        for (size_t k = existing.size() - 1; k-- > 0;)
            d.Sections[existing[k].first].Entries.erase(
                d.Sections[existing[k].first].Entries.begin() + static_cast<long>(existing[k].second));
        return;
    }
    // Without an existing value, the value goes into the key's last section, or into a new section
    // at the end of the text.
    Section& s = last ? *last : d.AppendSection(parts);
    // at ends just after the last value, or at 0 when the section has none, so a new value comes
    // before the trailing blank and comment lines.
    size_t at = 0;
    for (size_t j = 0; j < s.Entries.size(); ++j)
        if (s.Entries[j].IsValue)
            at = j + 1;
    // When appended after a value that ends the file without a line end, that value first gets
    // one.
    if (at > 0 && at == s.Entries.size() && !s.Entries[at - 1].Raw.back().ends_with("\n"))
        s.Entries[at - 1].Raw.back() += d.Eol;
    s.Entries.insert(s.Entries.begin() + static_cast<long>(at), d.MakeValueEntry(value));
}

void RegistryStore::SetString(const std::string& path, const std::string& name, const std::string& text)
{
    RegValue v;
    v.Name = name;
    v.Type = RegValueType::String;
    v.Text = text;
    SetValue(path, v);
}

bool RegistryStore::DeleteKey(const std::string& path)
{
    Impl& d = *FImpl;
    std::vector<std::string> parts;
    // Root keys and keys that do not exist are refused with false.
    if (!SplitKeyPath(path, &parts) || parts.size() < 2 || !KeyExists(path))
        return false;
    auto folded = FoldAll(parts);
    auto parentFolded = std::vector<std::string>(folded.begin(), folded.end() - 1);
    // The parent stays, as it would in the registry; when only the deleted keys gave it
    // existence, it gets a [key] line of its own where the first of them was.
    bool keepParent = parts.size() > 2 && std::none_of(d.Sections.begin(), d.Sections.end(), [&](const Section& s) {
        return Impl::HasPrefix(s, parentFolded) && !Impl::HasPrefix(s, folded);
    });
    std::vector<Section> kept;
    for (auto& s : d.Sections) {
        // Every section for the key or below it is dropped; all others are kept in order.
        if (!Impl::HasPrefix(s, folded)) {
            kept.push_back(std::move(s));
            continue;
        }
        if (keepParent) {
            kept.push_back(d.NewSection(std::vector<std::string>(parts.begin(), parts.end() - 1)));
            keepParent = false;
        }
        // Comments after the key's last value usually introduce what follows: they stay.
        size_t tail = 0;
        for (size_t j = 0; j < s.Entries.size(); ++j)
            if (s.Entries[j].IsValue)
                tail = j + 1;
        while (tail < s.Entries.size() && IsBlankLine(s.Entries[tail].Raw[0]))
            ++tail;
        for (size_t j = tail; j < s.Entries.size(); ++j) {
            if (kept.empty())
                d.Preamble.insert(d.Preamble.end(), s.Entries[j].Raw.begin(), s.Entries[j].Raw.end());
            else
                kept.back().Entries.push_back(std::move(s.Entries[j]));
        }
    }
    d.Sections = std::move(kept);
    return true;
}

bool RegistryStore::DeleteValue(const std::string& path, const std::string& name)
{
    std::vector<std::string> parts;
    if (!SplitKeyPath(path, &parts))
        return false;
    auto folded = FoldAll(parts);
    std::string foldedName = Fold(name);
    bool found = false;
    for (auto& s : FImpl->Sections) {
        if (s.FoldedParts != folded)
            continue;
        // Removes every occurrence of the name in every section for this key, not only the last.
        auto end = std::remove_if(s.Entries.begin(), s.Entries.end(),
            [&](const Entry& e) { return e.IsValue && e.FoldedName == foldedName; });
        found = found || end != s.Entries.end();
        s.Entries.erase(end, s.Entries.end());
    }
    return found;
}

std::vector<std::string> RegistryStore::KeysBelow(const std::string& path) const
{
    std::vector<std::string> out;
    std::string base = path;
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    // Depth first: each subkey comes directly before its own descendants, with paths built from
    // the given spelling and the first spelling of each name.
    for (const auto& name : SubKeyNames(base)) {
        out.push_back(base + "\\" + name);
        auto below = KeysBelow(base + "\\" + name);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

std::vector<std::string> RegistryStore::RootNames() const
{
    std::vector<std::string> names, seen;
    for (const auto& s : FImpl->Sections) {
        // Each section has at least one name, since SplitKeyPath rejects empty paths; names are
        // unique by folded form and keep the first spelling seen.
        if (std::find(seen.begin(), seen.end(), s.FoldedParts[0]) == seen.end()) {
            seen.push_back(s.FoldedParts[0]);
            names.push_back(s.Parts[0]);
        }
    }
    return names;
}

// ---- Files -----------------------------------------------------------------------------------

RegistryStore ReadRegistryStore(const std::string& file)
{
    std::string text;
    if (int err = ReadFileContents(file, text); err != 0) {
        // A missing file gives an empty store; other read errors throw, and a malformed text
        // throws from Parse.
        if (err == ENOENT)
            return RegistryStore();
        throw ERegistryException("Cannot read the registry store " + file + ": " + std::strerror(err));
    }
    return RegistryStore::Parse(text, file);
}

void ModifyRegistryStore(const std::string& file, const std::function<bool(RegistryStore&)>& change)
{
    // A store that is a symbolic link is replaced where it points.
    std::string target = file;
    struct stat st { };
    // A symbolic link is resolved so that the replacement writes its target instead of replacing
    // the link; if realpath fails, the link path itself is used.
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(file.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    std::string folder = FolderOf(target);
    // Folders are created before locking because the lock file lies beside the store path.
    MakeFolders(folder, file);
    // The lock is taken on the path as given, so every writer using that path waits for the
    // others; reading, changing and writing all happen while it is held.
    LockFile lock(file);
    RemoveStrayTemps(folder, target);
    RegistryStore store = ReadRegistryStore(target);
    // When change returns false, the file is left untouched.
    if (!change(store))
        return;
    ReplaceFile(target, store.Serialize());
}

void MergeRegFile(RegistryStore& store, const std::string& text, const std::string& source)
{
    // Deletions are allowed here, since an import file may contain them.
    ParseResult r = Parser(text, source, true).Run();
    // The parser rejects a wrong first line, but a file of only comments passes it, so the header
    // is checked here.
    if (!r.HasHeader)
        throw ERegistryException("Malformed registry file " + source + ": it does not begin with the line REGEDIT4");
    std::string key; // empty after a deletion: its values are ignored, as regedit does
    for (const Item& item : r.Items) {
        if (item.K == Item::Section) {
            std::string path = JoinPath(item.Parts, item.Parts.size());
            if (item.Delete) {
                // The result is ignored: deleting a key that does not exist is not an error.
                store.DeleteKey(path);
                key.clear();
            } else {
                store.CreateKey(path);
                key = path;
            }
        } else if (item.K == Item::Value && !key.empty()) {
            if (item.Delete)
                store.DeleteValue(key, item.V.Name);
            else
                store.SetValue(key, item.V);
        }
    }
}

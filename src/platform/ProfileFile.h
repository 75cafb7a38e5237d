#pragma once
// Profile (INI) files in the Windows layout: "[Section]" lines, "Key=Value" lines, comments.
//
// Writing one entry keeps everything else in the file as it was: other sections, keys, comments
// and blank lines, and the file's line ends (CR LF when its first line ends so, else LF).
// Section and key names match without regard to ASCII letter case; the first matching section
// and, in it, the first matching key are the ones used. A new key goes after the last non-blank
// line of its section, a new section at the end of the file.
//
// The file is replaced crash-safely (see FileReplace.h).

#include <string>

#include "platform/Exceptions.h"

// The text of a profile file after writing value under section and key. A CR or LF in the value
// becomes a blank: a value is one line.
std::string RewriteProfileText(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& value);

class TIniFile {
public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    const std::string& FileName() const { return FFileName; }

    // Creates the file and the section when missing. Raises EIniFileException
    // "Unable to write to <file>" when the file cannot be read back or written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

private:
    std::string FFileName;
};

#pragma once
// The raw command line that the option parser walks.
//
// Linux hands a program its arguments one by one, with the shell's quotes already removed. They
// are put back into one text so that a line typed in a shell means what the same line meant on
// the platform the options come from: an argument that holds white space or double quotes is
// written in double quotes, inner double quotes doubled; when it begins with a switch character
// and a letter, only what follows the letter is quoted, so /V"/S /X" and "/V/S /X" both give the
// extra arguments /S /X. The program's path comes first, with backslashes as folder separators
// (a slash would start an option), quoted whole when it holds white space.

#include <string>
#include <vector>

std::string BuildCommandLine(const std::string& program, const std::vector<std::string>& args);

// UTF-8 to code points and back, for walking the command line one character at a time. A byte
// that is not part of valid UTF-8 becomes a code point of its own (U+DC80 to U+DCFF) and comes
// back unchanged, so any argument reaches the setup program intact.
std::u32string DecodeCommandText(const std::string& text);
std::string EncodeCommandText(const std::u32string& text);

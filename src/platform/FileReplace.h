#pragma once
// Whole-file reading and crash-safe replacement, shared by the registry store and the profile
// files.
//
// A replacement writes the new text to a temporary file in the same folder, flushes it, checks
// the close, renames it over the target and flushes the folder: a crash leaves either the old or
// the new file, never a mixture. The first fsync error is final (the kernel may drop the data and
// report success on a retry). A symbolic link to the file stays a link: the file it names is
// replaced. A new file gets 0666 less the umask; a replaced one keeps its permissions.

#include <string>

// Returns 0 or the errno of the first failure; the old file then stays as it was.
int ReplaceFileContents(const std::string& file, const std::string& text);

// Reads the whole file into text; returns 0 or the errno (ENOENT for a missing file).
int ReadFileContents(const std::string& file, std::string& text);

// The name prefix of the temporary files made beside file. A writer killed between writing and
// renaming leaves one behind; a later writer that holds the file's lock may remove them.
std::string TempFilePrefix(const std::string& file);

namespace FileReplaceTesting {
// Called with the temporary file's name after it is written and flushed, before the rename.
extern void (*BeforeRename)(const std::string& tempFile);
}

#pragma once
// The short form of a folder: a path to the same folder without blanks, tabs or double quotes, so
// that it can stand unquoted as the first word of a command line.
//
// Linux has no 8.3 names. A folder whose path has none of those characters is its own short form.
// For any other folder the short form is a symbolic link to it in a private per-user folder:
// $XDG_RUNTIME_DIR/kelvara, else $TMPDIR/kelvara-<uid>, else /tmp/kelvara-<uid> (the first that is
// an absolute path without blanks and can be used). That folder is created with mode 0700 and used
// only when it is a real folder (not a link) owned by this user and closed to everyone else. The
// link is named after a hash of the folder's path, so each folder keeps its one link.

#include <string>

// The short form of an existing folder (given with or without its trailing slash), ending in a
// slash. False when the folder does not exist or no short form can be made.
bool ShortFolderForm(const std::string& folder, std::string& shortForm);

// True when the path can stand unquoted as one word of a command line.
bool IsBlankFree(const std::string& path);

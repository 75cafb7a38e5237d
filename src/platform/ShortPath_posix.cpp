/*
 * Gives a folder a path without blanks, tabs or double quotes. A folder already free of them is
 * returned as it is. Any other folder gets a symbolic link in a per-user folder chosen by
 * AliasFolder, and the link is named by Hash of the folder's path. LinksTo checks an existing link
 * before it is reused, so repeated calls for one folder reuse one link.
 */
#include "platform/ShortPath.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of our own that nobody else can plant links in.
bool PrivateFolder(const std::string& path)
{
    // EEXIST is accepted here; the lstat below decides whether the existing entry can be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat, not stat, so a link at this path is refused rather than followed; the folder must
    // also belong to the effective user.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any group or other permission bit is removed, and a failed chmod refuses the folder.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string AliasFolder()
{
    std::string uid = std::to_string(::geteuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::string candidates[] = {
        runtime && *runtime ? std::string(runtime) + "/kelvara" : std::string(),
        tmp && *tmp ? std::string(tmp) + "/kelvara-" + uid : std::string(),
        "/tmp/kelvara-" + uid,
    };
    for (const std::string& c : candidates) {
        // The link path is built on this folder, so a relative or blank-containing candidate would
        // spoil the short form.
        if (c.empty() || c[0] != '/' || !IsBlankFree(c))
            continue;
        if (PrivateFolder(c))
            return c;
    }
    // Empty when no candidate can be used; the caller treats that as failure.
    return {};
}

std::string Hash(const std::string& text)
{
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    // Sixteen hex digits plus the terminator fill buf exactly.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

bool LinksTo(const std::string& link, const std::string& target)
{
    char buf[4096];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // A result that fills the whole buffer may be truncated, so it counts as no match, as do a
    // missing link or one to another target.
    return n > 0 && static_cast<size_t>(n) < sizeof buf && std::string(buf, static_cast<size_t>(n)) == target;
}

} // namespace

bool IsBlankFree(const std::string& path)
{
    return path.find_first_of(" \t\"") == std::string::npos;
}

bool ShortFolderForm(const std::string& folder, std::string& shortForm)
{
    std::string target = folder;
    // Trailing slashes go, but a lone "/" stays: "/a b//" becomes "/a b".
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    struct stat st {};
    if (target.empty() || ::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (IsBlankFree(target)) {
        // "/" already ends in a slash and is not doubled.
        shortForm = target == "/" ? target : target + "/";
        return true;
    }
    if (target[0] != '/')
        return false;  // a relative link target would be taken from the link's folder

    std::string base = AliasFolder();
    if (base.empty())
        return false;
    std::string link = base + "/" + Hash(target);
    if (!LinksTo(link, target)) {
        // Make the link under a temporary name and move it into place, so that a link of another
        // run is replaced whole and never seen half-made.
        std::string temp = link + "." + std::to_string(::getpid());
        ::unlink(temp.c_str());
        if (::symlink(target.c_str(), temp.c_str()) != 0)
            return false;
        if (::rename(temp.c_str(), link.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        // Confirms that the link now in place names this target before it is handed out.
        if (!LinksTo(link, target))
            return false;
    }
    shortForm = link + "/";
    return true;
}

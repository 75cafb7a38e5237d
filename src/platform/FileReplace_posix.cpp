/*
 * Implements reading and replacement with POSIX calls. ReplaceFileContents resolves a link to the
 * file it names, writes a temporary file created by mkostemp beside that target, and renames it
 * over the target, so the rename stays within one filesystem. FolderOf and FsyncFolder then flush
 * the folder so that the rename itself is durable. Errors come back as errno values, not
 * exceptions.
 */
#include "platform/FileReplace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplaceTesting {
void (*BeforeRename)(const std::string& tempFile) = nullptr;
}

namespace {

std::string FolderOf(const std::string& file)
{
    // Worked: "cfg/a.ini" gives "cfg", "/a.ini" gives "/", and "a.ini" gives ".".
    size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

int FsyncFolder(const std::string& file)
{
    int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

} // namespace

std::string TempFilePrefix(const std::string& file)
{
    size_t slash = file.rfind('/');
    // "/etc/app.ini" gives ".app.ini.tmp-"; the leading dot hides temporary files from ordinary
    // listings.
    return "." + (slash == std::string::npos ? file : file.substr(slash + 1)) + ".tmp-";
}

int ReadFileContents(const std::string& file, std::string& text)
{
    text.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

int ReplaceFileContents(const std::string& file, const std::string& text)
{
    std::string target = file;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(file.c_str(), resolved))
            target = resolved;
    }
    bool exists = false;
    if (::stat(target.c_str(), &st) == 0) {
        // Anything that exists but is not a regular file, such as a folder, device or FIFO, is
        // refused with EISDIR before any temporary file is made.
        if (!S_ISREG(st.st_mode))
            return EISDIR;
        exists = true;
    }

    std::string temp = FolderOf(target) + "/" + TempFilePrefix(target) + "XXXXXX";
    // mkostemp fills in the XXXXXX and creates the file exclusively; its mode is set next.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int rc = ::fchmod(fd, mode) == 0 ? 0 : errno;
    // write may accept only part of the text, so the loop resumes from done; an EINTR is retried.
    for (size_t done = 0; rc == 0 && done < text.size();) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            rc = errno;
        else
            done += static_cast<size_t>(w);
    }
    if (rc == 0 && ::fsync(fd) != 0)
        rc = errno;
    // close can report a delayed write error, so it is checked even after a successful fsync.
    if (::close(fd) != 0 && rc == 0)
        rc = errno;
    if (rc == 0 && FileReplaceTesting::BeforeRename)
        FileReplaceTesting::BeforeRename(temp);
    if (rc == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        rc = errno;
    // On any failure the temporary file is removed and the target is left untouched.
    if (rc != 0) {
        ::unlink(temp.c_str());
        return rc;
    }
    // The rename has already happened here, but a failed folder flush is still returned.
    return FsyncFolder(target);
}

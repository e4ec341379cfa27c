/*
 * Writes a file so that readers see either the old content or the new, reads a file whole, and
 * deletes a folder tree while sparing read-only files. The write goes to a temporary file in the
 * same folder, is flushed, and then takes the target's name by rename; the order matters, since
 * renaming first could leave the name on unwritten data after a crash. Errors come back as text
 * built from errno.
 */
#include "app/FileUtil.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(const std::string& strWhat) {
    return strWhat + ": " + std::strerror(errno);
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/etc/a.ini" gives "/etc".
std::string FolderOf(const std::string& strPath) {
    const auto nPos = strPath.find_last_of('/');
    if (nPos == std::string::npos)
        return ".";
    return nPos == 0 ? "/" : strPath.substr(0, nPos);
}

} // namespace

Status WriteFileAtomically(const std::string& strPath, std::string_view content) {
    // mkstemp overwrites the six X in place. The file lies beside the target because rename can't
    // cross file systems.
    std::string strTemp = strPath + ".tmpXXXXXX";
    const int fd = mkstemp(strTemp.data());
    if (fd < 0)
        return Status::Fail(ErrnoText("cannot create a temporary file beside " + strPath));
    // Keep the permissions an existing file had; a new file gets the usual 0644.
    struct stat st {};
    // mkstemp creates the file as 0600, so the mode has to be set. The mask drops the file type
    // bits: 0100640 becomes 0640.
    fchmod(fd, ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    const char* p = content.data();
    std::size_t nLeft = content.size();
    // write may take only part: of 10 bytes with 4 accepted, p moves on by 4 and 6 are left.
    while (nLeft > 0) {
        const ssize_t n = ::write(fd, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The message is built before close and unlink, which may change errno.
            Status failed = Status::Fail(ErrnoText("cannot write " + strTemp));
            ::close(fd);
            ::unlink(strTemp.c_str());
            return failed;
        }
        p += n;
        nLeft -= std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Status failed = Status::Fail(ErrnoText("cannot flush " + strTemp));
        ::unlink(strTemp.c_str());
        return failed;
    }
    if (::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        Status failed = Status::Fail(ErrnoText("cannot replace " + strPath));
        ::unlink(strTemp.c_str());
        return failed;
    }
    // Flushing the folder makes the rename itself last through a power cut. The new content is
    // already in place, so a failure here isn't reported.
    const int dirFd = ::open(FolderOf(strPath).c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::Ok();
}

Result<std::string> ReadWholeFile(const std::string& strPath) {
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::string>::Fail(ErrnoText("cannot open " + strPath));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            auto failed = Result<std::string>::Fail(ErrnoText("cannot read " + strPath));
            ::close(fd);
            return failed;
        }
        // End of file; an empty file therefore succeeds with an empty string.
        if (n == 0)
            break;
        content.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return content;
}

bool DeleteFolderTree(const std::string& strFolder) {
    std::string strPath = strFolder;
    // With a trailing slash the system would follow a link despite O_NOFOLLOW. The root "/" is
    // left as it is.
    if (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    // O_NOFOLLOW: a link given as the folder, or met inside it, is never entered.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd, and closedir closes it; only the failure path closes it
    // directly.
    DIR* pDir = ::fdopendir(fd);
    if (!pDir) {
        ::close(fd);
        return false;
    }
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..")
            continue;
        const std::string strChild = strPath + "/" + strName;
        struct stat st {};
        // lstat looks at a link itself, so the link is removed and its target stays.
        if (::lstat(strChild.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            DeleteFolderTree(strChild + "/");
        else if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
            ::unlink(strChild.c_str()); // failures are ignored; the folder then stays too
        // A read-only file is the operator's "keep this": it stays, and so do the folders above it.
    }
    ::closedir(pDir);
    // rmdir refuses a folder that isn't empty, so one read-only file deep inside makes each level
    // above it fail and the result false, though the deletable files are gone.
    return ::rmdir(strPath.c_str()) == 0;
}

/*
 * Reads, writes, appends and deletes files through POSIX calls, handing failures back as error
 * texts, a false or a count. Both public appenders run through Append and differ only in its sync
 * flag. Whole-file writes go through CAtomicOutputFile, and RemoveStaleTempFiles asks the same
 * class which names are its leftovers. No state is kept between calls.
 */
#include "FileUtil.h"

#include "AtomicOutputFile.h"
#include "Log.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno itself, so call it before anything else can change errno.
std::string ErrnoText(const std::string& strWhat) {
    return strWhat + ": " + std::strerror(errno);
}

} // namespace

Status WriteFileAtomically(const std::string& strPath, std::string_view content) {
    auto file = CAtomicOutputFile::Create(strPath, 1 << 16);
    if (!file)
        return Status::Fail(file.Error());
    // Returning here destroys the uncommitted file object, which removes the temporary file and
    // leaves the old target.
    if (Status status = (*file)->Write(content.data(), content.size()); !status)
        return status;
    return (*file)->Commit();
}

// An empty folder gets no separator, since "/" would turn a relative path into one under the root.
std::string WithTrailingSeparator(std::string strFolder) {
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}

namespace {

Status Append(const std::string& strPath, std::string_view text, std::string_view strHeader, bool bSync) {
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return Status::Fail("cannot open " + strPath + ": " + std::strerror(errno));
    struct stat st {};
    std::string strText;
    // The header shares a buffer with the text, so one write carries both; if fstat fails, it is
    // left out.
    if (!strHeader.empty() && ::fstat(fd, &st) == 0 && st.st_size == 0)
        strText = strHeader;
    strText += text;
    const ssize_t n = ::write(fd, strText.data(), strText.size());
    // Saved here because fdatasync and close may overwrite errno before the message is built.
    const int nWriteErrno = errno;
    const bool bSynced = !bSync || ::fdatasync(fd) == 0;
    ::close(fd);
    // A short write, say 60 of 100 bytes, sets no errno, so it is reported as ENOSPC.
    if (n != ssize_t(strText.size()))
        return Status::Fail("cannot write " + strPath + ": " + std::strerror(n < 0 ? nWriteErrno : ENOSPC));
    if (!bSynced)
        return Status::Fail("cannot sync " + strPath);
    return Status::Ok();
}

} // namespace

Status AppendSynced(const std::string& strPath, std::string_view text, std::string_view strHeader) {
    return Append(strPath, text, strHeader, true);
}

Status AppendWhole(const std::string& strPath, std::string_view text, std::string_view strHeader) {
    return Append(strPath, text, strHeader, false);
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
            // The text is made before close, which may change errno.
            auto failed = Result<std::string>::Fail(ErrnoText("cannot read " + strPath));
            ::close(fd);
            return failed;
        }
        if (n == 0)
            break;
        content.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return content;
}

// Empties the folder, then relies on rmdir refusing one that still has entries. The results of
// nested calls can therefore be ignored: whatever stays below makes each level above it return
// false.
bool DeleteFolderTree(const std::string& strFolder) {
    std::string strPath = strFolder;
    // Every trailing separator goes: one left over would make the open below follow a link.
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    // O_NOFOLLOW: a link given as the folder, or met inside it, is never entered.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success pDir owns fd and closedir closes it; after a failure fd must be closed here.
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
        if (::lstat(strChild.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            DeleteFolderTree(strChild + "/");
        else if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
            ::unlink(strChild.c_str()); // failures are ignored; the folder then stays too
        // A read-only file is the operator's "keep this": it stays, and so do the folders above it.
    }
    ::closedir(pDir);
    return ::rmdir(strPath.c_str()) == 0;
}

// A folder that cannot be opened counts as 0, the same as one with nothing to remove. Files that
// resist are logged but not counted.
int RemoveStaleTempFiles(const std::string& strFolder) {
    std::string strPath = strFolder;
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    DIR* pDir = ::opendir(strPath.c_str());
    if (!pDir)
        return 0;
    int nRemoved = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (!CAtomicOutputFile::IsTempName(strName))
            continue;
        const std::string strChild = strPath + "/" + strName;
        struct stat st {};
        // Only plain files: a folder or link of that name is nobody's temporary file.
        if (::lstat(strChild.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(strChild.c_str()) == 0) {
            ++nRemoved;
            LogInfo("files", "removed " + strChild + ", left by an interrupted write");
        } else {
            LogWarning("files", ErrnoText("cannot remove " + strChild));
        }
    }
    ::closedir(pDir);
    return nRemoved;
}

// Uses pread, so the descriptor's own offset does not move. Asking for 100 bytes from 50 in an
// 80-byte file gets 30, then 0 at the end, and the string shrinks to 30.
Result<std::string> ReadFileRange(int fd, std::int64_t nFrom, std::size_t n) {
    std::string s(n, '\0');
    std::size_t nGot = 0;
    while (nGot < n) {
        const ssize_t r = ::pread(fd, s.data() + nGot, n - nGot, off_t(nFrom) + off_t(nGot));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Result<std::string>::Fail(std::strerror(errno));
        if (r == 0)
            break;
        nGot += std::size_t(r);
    }
    s.resize(nGot);
    return s;
}

// A negative value, as a failed open returns, is left alone.
CUniqueFd::~CUniqueFd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

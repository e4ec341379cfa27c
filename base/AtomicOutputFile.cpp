/*
 * Create opens a randomly named file in the target's own folder, since rename() replaces a file in
 * one step only within one file system. Write then appends through a stdio stream, and Commit puts
 * the bytes on disk before it moves the name. Once Commit has closed the stream, Write and Commit
 * both fail, so an object serves one file. When a step fails, the temporary file is left to
 * Discard, which the destructor calls.
 */
#include "AtomicOutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(const std::string& strWhat) {
    return strWhat + ": " + std::strerror(errno);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "b" gives ".", so the result can always be opened
// as a folder.
std::string FolderOf(const std::string& strPath) {
    const auto nPos = strPath.find_last_of('/');
    if (nPos == std::string::npos)
        return ".";
    return nPos == 0 ? "/" : strPath.substr(0, nPos);
}

} // namespace

Result<std::unique_ptr<CAtomicOutputFile>> CAtomicOutputFile::Create(const std::string& strPath,
                                                                     std::size_t nBufferBytes) {
    using R = Result<std::unique_ptr<CAtomicOutputFile>>;
    std::unique_ptr<CAtomicOutputFile> pFile(new CAtomicOutputFile);
    pFile->m_strPath = strPath;
    // Our own mkstemp: the kernel applies the umask to a new file's 0666, which mkstemp's 0600 hides.
    int fd = -1;
    std::random_device random;
    for (int nTry = 0; nTry < 100 && fd < 0; ++nTry) {
        static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        pFile->m_strTempPath = strPath + kTempMark;
        for (int i = 0; i < 6; ++i)
            pFile->m_strTempPath += kLetters[random() % (sizeof kLetters - 1)];
        // O_EXCL fails on a name that already exists, so another writer's file is never opened;
        // only that failure (EEXIST) draws six new letters, up to 100 times.
        fd = ::open(pFile->m_strTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        // The last name tried may be another writer's file; with the path empty, Discard does not
        // unlink it.
        pFile->m_strTempPath.clear();
        return R::Fail(ErrnoText("cannot create a temporary file beside " + strPath));
    }
    // An existing file keeps its permissions.
    struct stat st {};
    if (::stat(strPath.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    pFile->m_pFile = fdopen(fd, "wb");
    if (!pFile->m_pFile) {
        // The message is built before close and unlink, which may change errno.
        R failed = R::Fail(ErrnoText("cannot open " + pFile->m_strTempPath));
        ::close(fd);
        ::unlink(pFile->m_strTempPath.c_str());
        return failed;
    }
    if (nBufferBytes == 0) {
        setvbuf(pFile->m_pFile, nullptr, _IONBF, 0);
        return pFile;
    }
    // setvbuf has to come before the first write. If the allocation fails, the stream keeps
    // stdio's own buffer and still works.
    pFile->m_pBuffer.reset(new (std::nothrow) char[nBufferBytes]);
    if (pFile->m_pBuffer)
        setvbuf(pFile->m_pFile, pFile->m_pBuffer.get(), _IOFBF, nBufferBytes);
    return pFile;
}

bool CAtomicOutputFile::IsTempName(const std::string& strName) {
    const std::size_t nMark = std::char_traits<char>::length(kTempMark);
    if (strName.size() < 1 + nMark + 6)
        return false;
    // The shortest match has 11 characters: for "a.tmpAb12Cd" nStart is 11 - 6 - 4 = 1, where
    // ".tmp" must stand.
    const std::size_t nStart = strName.size() - 6 - nMark;
    if (strName.compare(nStart, nMark, kTempMark) != 0)
        return false;
    for (std::size_t i = nStart + nMark; i < strName.size(); ++i) {
        const char c = strName[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

CAtomicOutputFile::~CAtomicOutputFile() {
    // Runs before the members are destroyed, so fclose can still flush from m_pBuffer.
    Discard();
}

void CAtomicOutputFile::Discard() {
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!m_bCommitted && !m_strTempPath.empty()) {
        ::unlink(m_strTempPath.c_str());
        m_strTempPath.clear();
    }
}

Status CAtomicOutputFile::Write(const void* pData, std::size_t nBytes) {
    if (!m_pFile)
        return Status::Fail("the output file is closed");
    // With a buffer, a full disk may show only at a later Write or in Commit.
    if (nBytes > 0 && std::fwrite(pData, 1, nBytes, m_pFile) != nBytes)
        return Status::Fail(ErrnoText("cannot write " + m_strTempPath));
    return Status::Ok();
}

Status CAtomicOutputFile::Commit() {
    if (!m_pFile)
        return Status::Fail("the output file is closed");
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (std::fflush(m_pFile) != 0 || ::fsync(fileno(m_pFile)) != 0)
        return Status::Fail(ErrnoText("cannot flush " + m_strTempPath));
    FILE* pFile = m_pFile;
    // fclose ends the stream even when it fails, so the member is cleared first and Discard cannot
    // close it twice.
    m_pFile = nullptr;
    if (std::fclose(pFile) != 0)
        return Status::Fail(ErrnoText("cannot close " + m_strTempPath));
    if (::rename(m_strTempPath.c_str(), m_strPath.c_str()) != 0)
        return Status::Fail(ErrnoText("cannot replace " + m_strPath));
    m_bCommitted = true;
    // Syncing the folder makes the rename itself durable. The target is already replaced by now,
    // so a failure here is not reported.
    const int dirFd = ::open(FolderOf(m_strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::Ok();
}

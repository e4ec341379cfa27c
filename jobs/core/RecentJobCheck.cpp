#include "RecentJobCheck.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "PreviewPath.h"
#include "PrnHeader.h"
#include "Result.h"
#include "SpoolLayout.h"

namespace {

// Only plain files are opened: a named pipe in the list would block the start for ever.
bool IsPlainFile(const std::string& strPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(strPath, ec);
}

// Opened for reading and writing, as the restore requires of both the job and its bitmap.
bool OpensReadWrite(const std::string& strPath) {
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The first chunk of a spool job: whether its chunks are all there and add up to the size its
// header announces.
bool IsCompleteSpoolJob(const std::string& strFirstChunk, const PRNHEADER& header) {
    auto geometry = CheckPrnHeader(header);
    if (!geometry)
        return false;
    const std::string strFolder = FolderOfPath(strFirstChunk);
    std::error_code ec;
    std::int64_t nTotal = std::int64_t(std::filesystem::file_size(strFirstChunk, ec));
    if (ec)
        return false;
    for (int nChunk = 1; nTotal < geometry->nFileSize; ++nChunk) {
        const std::string strChunk = NumberedChunkPath(strFolder, nChunk, true);
        if (!IsPlainFile(strChunk))
            return false;
        nTotal += std::int64_t(std::filesystem::file_size(strChunk, ec));
        if (ec)
            return false;
    }
    return nTotal == geometry->nFileSize;
}

// The verdict once the header is known, bHasBitmap set; a spool job without its picture must
// have arrived whole.
void Judge(const std::string& strPath, const PRNHEADER& header, bool bOpensReadWrite,
           SRecentFileCheck& check) {
    check.nYDpi = header.nYDpi;
    const bool bSpoolJob = LooksLikeFirstChunk(strPath);
    check.bCompleteSpoolJob = bSpoolJob && IsCompleteSpoolJob(strPath, header);
    if (!HasPrnMark(header))
        check.strWhy = "its header has no job mark";
    else if (!bOpensReadWrite)
        check.strWhy = "it cannot be opened for reading and writing";
    else if (!check.bHasBitmap && bSpoolJob && !check.bCompleteSpoolJob)
        check.strWhy = "a spool job that did not arrive whole";
}

int CoresToUse() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// A folder kept open while the paths that follow are in it, so that each file is looked up by
// its name alone instead of walking its whole path again.
class CFolderHandle {
public:
    ~CFolderHandle() { Close(); }
    int For(const std::string& strFolder) {
        if (m_fd >= 0 && strFolder == m_strFolder)
            return m_fd;
        Close();
        m_strFolder = strFolder;
        m_fd = ::open(strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return m_fd;
    }

private:
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    std::string m_strFolder;
    int m_fd = -1;
};

bool IsPlainFileAt(int nFolder, const char* pszName) {
    struct stat st {};
    return ::fstatat(nFolder, pszName, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Whether an open for reading and writing would be let through, without opening: the same
// permission check (effective ids, a read-only mount, an immutable file), no descriptor.
bool OpensReadWriteAt(int nFolder, const char* pszName) {
    return ::faccessat(nFolder, pszName, R_OK | W_OK, AT_EACCESS) == 0;
}

// The usual case (a plain job file that opens, with a header) in a few calls relative to open
// folders; false leaves the file to CheckRecentFile, which also names what is wrong.
bool CheckQuickly(const std::string& strPath, CFolderHandle& folder, int nPreviewFolder,
                  SRecentFileCheck& check) {
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos || nSlash + 1 == strPath.size() || nPreviewFolder < 0)
        return false;
    const int nFolder = folder.For(nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash));
    const char* pszName = strPath.c_str() + nSlash + 1;
    if (nFolder < 0 || !IsPlainFileAt(nFolder, pszName))
        return false;
    const int fd = ::openat(nFolder, pszName, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    unsigned char bytes[kPrnHeaderSize];
    const ssize_t nRead = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (nRead != ssize_t(sizeof bytes))
        return false;
    const std::string strBitmap = PreviewBitmapName(strPath);
    check.bHasBitmap = IsPlainFileAt(nPreviewFolder, strBitmap.c_str()) &&
                       OpensReadWriteAt(nPreviewFolder, strBitmap.c_str());
    Judge(strPath, DecodePrnHeader(bytes), true, check);
    return true;
}

} // namespace

SRecentFileCheck CheckRecentFile(const std::string& strHome, const std::string& strPath) {
    SRecentFileCheck check;
    auto header = strPath.empty() || !IsPlainFile(strPath) ? Result<PRNHEADER>::Fail("the file is gone")
                                                           : ReadPrnHeader(strPath);
    const std::string strBitmap = PreviewBitmapPath(strHome, strPath);
    check.bHasBitmap = IsPlainFile(strBitmap) && OpensReadWrite(strBitmap);
    if (!header) {
        check.strWhy = header.Error();
        return check;
    }
    Judge(strPath, *header, HasPrnMark(*header) && OpensReadWrite(strPath), check);
    return check;
}

std::vector<SRecentFileCheck> CheckRecentFiles(const std::string& strHome,
                                               const std::vector<std::string>& paths) {
    std::vector<SRecentFileCheck> checks(paths.size());
    // Blocks of neighbouring paths, taken in turn by the threads; a thread costs more than
    // a few hundred checks.
    constexpr std::size_t kBlock = 256;
    const std::size_t nBlocks = (paths.size() + kBlock - 1) / kBlock;
    std::atomic<std::size_t> nNextBlock{0};
    // The folder every bitmap goes in, as the bitmap paths have it.
    const std::string strPreview = PreviewBitmapPath(strHome, "");
    const std::string strPreviewFolder = strPreview.substr(0, strPreview.rfind('/'));
    const auto Work = [&] {
        CFolderHandle folder;
        const int nPreview = ::open(strPreviewFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t b; (b = nNextBlock.fetch_add(1)) < nBlocks;)
            for (std::size_t i = b * kBlock; i < std::min(paths.size(), (b + 1) * kBlock); ++i)
                if (!CheckQuickly(paths[i], folder, nPreview, checks[i]))
                    checks[i] = CheckRecentFile(strHome, paths[i]);
        if (nPreview >= 0)
            ::close(nPreview);
    };
    const int nThreads = int(std::min<std::size_t>({std::size_t(CoresToUse()), 8, nBlocks}));
    std::vector<std::thread> threads;
    for (int t = 1; t < nThreads; ++t) {
        try {
            threads.emplace_back(Work);
        } catch (const std::system_error&) {
            break; // the threads there are (this one at least) do the rest
        }
    }
    Work();
    for (std::thread& thread : threads)
        thread.join();
    return checks;
}

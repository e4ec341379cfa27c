/*
 * Gathers a byte stream into runs of one buffer and writes them out as a series of chunk files.
 * CChunkWriter decides where a chunk ends, while CChunkFile holds the one open file, its byte
 * count and the offset up to which writeback was started. Begin comes first, then Append and Flush
 * as needed, then Finish; Abandon closes a chunk that is still open. Early writeback only shortens
 * the final wait: durability comes from the syncs in Finish, which cover completed chunks, the
 * open chunk and then the folders.
 */
#include "ChunkWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "SpoolLayout.h"

namespace {

// Writeback is started for whole pages only: a page still being filled would be written twice.
constexpr std::int64_t kPageBytes = 4096;

// Reads errno, so it must be called before any other call can change it.
Status SyncFailed(const std::string& strPath) {
    return Status::Fail("cannot sync " + strPath + ": " + std::strerror(errno));
}

Status SyncHandle(int fd, const std::string& strPath, const ChunkSyncHook& fnHook, bool bFolder) {
    if (fnHook)
        if (Status st = fnHook(strPath); !st)
            return Status::Fail("cannot sync " + strPath + ": " + st.Error());
    // A chunk needs its data and size, a folder its entries.
    if ((bFolder ? ::fsync(fd) : ::fdatasync(fd)) != 0)
        return SyncFailed(strPath);
    return Status::Ok();
}

// A closed file or a folder, opened again by its path for its sync.
Status SyncPath(const std::string& strPath, const ChunkSyncHook& fnHook, bool bFolder) {
    // SyncFolders passes an empty path when the spool folder is the current directory.
    const int fd =
        ::open(strPath.empty() ? "." : strPath.c_str(), O_RDONLY | O_CLOEXEC | (bFolder ? O_DIRECTORY : 0));
    if (fd < 0)
        return SyncFailed(strPath);
    // The error text is built in here, before close can overwrite errno.
    const Status st = SyncHandle(fd, strPath, fnHook, bFolder);
    ::close(fd);
    return st;
}

} // namespace

Status CChunkFile::Open(const std::string& strPath) {
    Close();
    m_strPath = strPath;
    m_nWritten = m_nWritebackStarted = 0;
    m_fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return Status::Fail("cannot create " + strPath + ": " + std::strerror(errno));
    return Status::Ok();
}

Status CChunkFile::Write(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t nDone = ::write(m_fd, p, n);
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return Status::Fail("cannot write " + m_strPath + ": " + std::strerror(errno));
        }
        // write may take fewer bytes than asked, so the loop goes on with the rest.
        p += nDone;
        n -= std::size_t(nDone);
        m_nWritten += nDone;
    }
    StartWriteback(false);
    return Status::Ok();
}

void CChunkFile::StartWriteback(bool bPartialPage) {
    // The mask rounds down to a page: with 10000 bytes written, writeback runs up to 8192 and the
    // last 1808 bytes wait for a later call.
    const std::int64_t nTo = bPartialPage ? m_nWritten : m_nWritten & ~(kPageBytes - 1);
    if (m_fd < 0 || nTo <= m_nWritebackStarted)
        return;
    m_writeback.Start(m_fd, m_nWritebackStarted, nTo - m_nWritebackStarted);
    m_nWritebackStarted = nTo;
}

Status CChunkFile::Sync(const ChunkSyncHook& fnHook) {
    return SyncHandle(m_fd, m_strPath, fnHook, false);
}

void CChunkFile::Close() {
    m_writeback.Close(m_fd);
    m_fd = -1;
}

Status CChunkFile::Finish() {
    // Must come before Close, which gives the handle away and sets m_fd to -1.
    StartWriteback(true);
    Close();
    const std::string strFinal = m_strPath.substr(0, m_strPath.find_last_of('.')) + ".prn";
    if (::rename(m_strPath.c_str(), strFinal.c_str()) != 0)
        return Status::Fail("cannot rename " + m_strPath + ": " + std::strerror(errno));
    return Status::Ok();
}

CChunkWriter::CChunkWriter(std::string strFolder, std::string strStamp, std::int64_t nChunkSize,
                           ChunkSyncHook fnSyncHook)
    : m_strFolder(std::move(strFolder)), m_strStamp(std::move(strStamp)), m_nChunkSize(nChunkSize),
      m_fnSyncHook(std::move(fnSyncHook)) {}

Status CChunkWriter::Begin(const unsigned char* pHeader, std::size_t nHeader) {
    if (Status st = m_file.Open(FirstChunkPath(m_strFolder, m_strStamp, false)); !st)
        return st;
    // The header counts towards the first chunk, which therefore holds that many fewer row bytes.
    m_nInChunk = std::int64_t(nHeader);
    return m_file.Write(pHeader, nHeader);
}

Status CChunkWriter::Append(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        // Only bytes directly behind the queued run can join it; others force the run out first,
        // which keeps the stream in order.
        if (m_nPending > 0 && p != m_pPending + m_nPending) {
            if (Status st = Flush(); !st)
                return st;
        }
        if (m_nPending == 0)
            m_pPending = p;
        // With a chunk size of 1000 and 900 bytes in the chunk, an Append of 250 takes 100, cuts,
        // then queues 150 for the next chunk.
        const std::int64_t nRoom = m_nChunkSize - m_nInChunk;
        const std::size_t nTake = std::int64_t(n) < nRoom ? n : std::size_t(nRoom);
        m_nPending += nTake;
        m_nInChunk += std::int64_t(nTake);
        p += nTake;
        n -= nTake;
        if (m_nInChunk >= m_nChunkSize) {
            if (Status st = CutChunk(); !st)
                return st;
        }
    }
    return Status::Ok();
}

Status CChunkWriter::Flush() {
    if (m_nPending == 0)
        return Status::Ok();
    const Status st = m_file.Write(m_pPending, m_nPending);
    // Cleared even after a failed write, so those bytes are not tried again.
    m_nPending = 0;
    return st;
}

Status CChunkWriter::CutChunk() {
    if (Status st = Flush(); !st)
        return st;
    // Renamed before it is on disk: the printer may read it now; the job's end waits for the disk.
    if (Status st = m_file.Finish(); !st)
        return st;
    // Counted before the next Open, because the count is also that chunk's number: 1 after the
    // first cut.
    ++m_nCompleted;
    m_nInChunk = 0;
    return m_file.Open(NumberedChunkPath(m_strFolder, m_nCompleted, false));
}

Status CChunkWriter::SyncCompletedChunks() {
    // Their writeback began as they were written, so these mostly find it done.
    for (int n = 0; n < m_nCompleted; ++n) {
        const std::string strPath =
            n == 0 ? FirstChunkPath(m_strFolder, m_strStamp, true) : NumberedChunkPath(m_strFolder, n, true);
        if (Status st = SyncPath(strPath, m_fnSyncHook, false); !st)
            return st;
    }
    return Status::Ok();
}

Status CChunkWriter::SyncFolders() {
    // The renames and the job's folder itself.
    std::string strSpool = m_strFolder.substr(0, m_strFolder.size() - 1);
    // "/spool/job/" gives "/spool/"; "job/" has no other slash, so npos + 1 wraps to 0 and the
    // result is empty.
    strSpool = strSpool.substr(0, strSpool.find_last_of('/') + 1);
    for (const std::string& strFolder : {m_strFolder, strSpool})
        if (Status st = SyncPath(strFolder, m_fnSyncHook, true); !st)
            return st;
    return Status::Ok();
}

Status CChunkWriter::Finish() {
    if (Status st = Flush(); !st)
        return st;
    if (Status st = SyncCompletedChunks(); !st)
        return st;
    // The last chunk is on disk before its final name: the printer cannot finish the job before
    // its data is stored.
    if (Status st = m_file.Sync(m_fnSyncHook); !st)
        return st;
    if (Status st = m_file.Finish(); !st)
        return st;
    // Comes last so that the folder sync also covers the last chunk's rename.
    return SyncFolders();
}

void CChunkWriter::Abandon() {
    // Queued bytes are dropped unwritten, since the caller's buffer may already be freed.
    m_nPending = 0;
    m_file.Close();
}

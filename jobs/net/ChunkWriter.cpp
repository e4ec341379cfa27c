/*
 * Turns a stream of buffers into chunk files. CChunkFile owns one descriptor and its path;
 * CChunkWriter decides where the stream is cut and keeps the run of bytes not yet written. The
 * calls go Begin, any number of Append and Flush, then Finish, or Abandon at any point. One writer
 * serves one job, as Begin does not reset the chunk count.
 */
#include "ChunkWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "SpoolLayout.h"

Status CChunkFile::Open(const std::string& strPath) {
    Close();
    m_strPath = strPath;
    m_fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return Status::Fail("cannot create " + strPath + ": " + std::strerror(errno));
    return Status::Ok();
}

// A write may take only part: if 600 of 1000 bytes go, the loop continues with the other 400. A
// signal before any byte went just repeats the call.
Status CChunkFile::Write(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t nDone = ::write(m_fd, p, n);
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return Status::Fail("cannot write " + m_strPath + ": " + std::strerror(errno));
        }
        p += nDone;
        n -= std::size_t(nDone);
    }
    return Status::Ok();
}

void CChunkFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Status CChunkFile::Finish() {
    // On disk before it gets its final name: a renamed chunk is a stored one.
    if (m_fd >= 0 && ::fsync(m_fd) != 0)
        return Status::Fail("cannot sync " + m_strPath + ": " + std::strerror(errno));
    Close();
    // "job/3.dat" becomes "job/3.prn"; m_strPath itself keeps the old name for the error text.
    const std::string strFinal = m_strPath.substr(0, m_strPath.find_last_of('.')) + ".prn";
    if (::rename(m_strPath.c_str(), strFinal.c_str()) != 0)
        return Status::Fail("cannot rename " + m_strPath + ": " + std::strerror(errno));
    return Status::Ok();
}

// nChunkSize must be above 0 and no smaller than the header, since Append casts the room left to
// an unsigned size.
CChunkWriter::CChunkWriter(std::string strFolder, std::string strStamp, std::int64_t nChunkSize)
    : m_strFolder(std::move(strFolder)), m_strStamp(std::move(strStamp)), m_nChunkSize(nChunkSize) {}

Status CChunkWriter::Begin(const unsigned char* pHeader, std::size_t nHeader) {
    if (Status st = m_file.Open(FirstChunkPath(m_strFolder, m_strStamp, false)); !st)
        return st;
    // The header counts towards the first chunk: with chunks of 1000 and a header of 100, it takes
    // 900 bytes of rows.
    m_nInChunk = std::int64_t(nHeader);
    return m_file.Write(pHeader, nHeader);
}

Status CChunkWriter::Append(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        // The queue is one pointer and a length, so bytes that do not follow on directly force out
        // what is waiting.
        if (m_nPending > 0 && p != m_pPending + m_nPending) {
            if (Status st = Flush(); !st)
                return st;
        }
        if (m_nPending == 0)
            m_pPending = p;
        // With 900 of 1000 bytes used, an Append of 250 takes 100, cuts, and puts 150 into the
        // next chunk.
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
    // Cleared after a failure too: part of the run may be in the file already, so it must not be
    // written again.
    m_nPending = 0;
    return st;
}

Status CChunkWriter::CutChunk() {
    if (Status st = Flush(); !st)
        return st;
    if (Status st = m_file.Finish(); !st)
        return st;
    // Counted before the next file is opened, because the count is its name: after the first chunk
    // comes 1.dat.
    ++m_nCompleted;
    m_nInChunk = 0;
    return m_file.Open(NumberedChunkPath(m_strFolder, m_nCompleted, false));
}

Status CChunkWriter::Finish() {
    if (Status st = Flush(); !st)
        return st;
    if (Status st = m_file.Finish(); !st)
        return st;
    // The renames and the job's folder itself are on disk before the sender hears "stored".
    std::string strSpool = m_strFolder.substr(0, m_strFolder.size() - 1);
    // "/spool/job/" gives "/spool/"; a relative "job/" gives an empty string, opened below as ".".
    strSpool = strSpool.substr(0, strSpool.find_last_of('/') + 1);
    for (const std::string& strFolder : {m_strFolder, strSpool}) {
        const int fd =
            ::open(strFolder.empty() ? "." : strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            // The text is built before close, which could change errno.
            const Status failed = Status::Fail("cannot sync " + strFolder + ": " + std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return failed;
        }
        ::close(fd);
    }
    return Status::Ok();
}

// Queued bytes are dropped. After a successful Finish nothing is open or queued, so
// ServeConnection can call this on every path.
void CChunkWriter::Abandon() {
    m_nPending = 0;
    m_file.Close();
}

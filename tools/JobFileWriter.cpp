#include "tools/JobFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

std::string FolderOf(const std::string& strPath) {
    const auto nPos = strPath.find_last_of('/');
    if (nPos == std::string::npos)
        return ".";
    return nPos == 0 ? "/" : strPath.substr(0, nPos);
}

} // namespace

CJobFileWriter::~CJobFileWriter() {
    Discard();
}

void CJobFileWriter::Discard() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
        ::unlink(m_strTempPath.c_str());
    }
}

Status CJobFileWriter::Fail(const std::string& strWhat) {
    Status failed = Status::Fail(strWhat + ": " + std::strerror(errno));
    Discard();
    return failed;
}

Status CJobFileWriter::Open(const std::string& strPath, const PRNHEADER& header) {
    Discard();
    Result<PrnGeometry> geometry = CheckPrnHeader(header);
    if (!geometry)
        return Status::Fail(geometry.Error());
    m_strPath = strPath;
    m_nRowSize = geometry->nRowSize;
    m_nRows = header.nLines;
    m_nRowsWritten = 0;
    m_strTempPath = strPath + ".tmpXXXXXX";
    m_nFd = ::mkstemp(m_strTempPath.data());
    if (m_nFd < 0)
        return Status::Fail("cannot create a temporary file beside " + strPath + ": " + std::strerror(errno));
    // mkstemp makes the file private; a job file gets the usual permissions.
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    ::fchmod(m_nFd, 0666 & ~nMask);
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    unsigned char bytes[kPrnHeaderSize];
    EncodePrnHeader(header, bytes);
    return Append(bytes, sizeof bytes);
}

Status CJobFileWriter::Append(const std::uint8_t* p, std::size_t n) {
    if (m_buffer.size() + n > kBufferSize) {
        if (Status s = FlushBuffer(); !s)
            return s;
    }
    if (n >= kBufferSize) {
        // The buffer is empty here; a big row goes straight to the file.
        while (n > 0) {
            const ssize_t nDone = ::write(m_nFd, p, n);
            if (nDone < 0 && errno == EINTR)
                continue;
            if (nDone <= 0)
                return Fail("cannot write " + m_strTempPath);
            p += nDone;
            n -= std::size_t(nDone);
        }
        return Status::Ok();
    }
    m_buffer.insert(m_buffer.end(), p, p + n);
    return Status::Ok();
}

Status CJobFileWriter::FlushBuffer() {
    const std::uint8_t* p = m_buffer.data();
    std::size_t n = m_buffer.size();
    while (n > 0) {
        const ssize_t nDone = ::write(m_nFd, p, n);
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone <= 0)
            return Fail("cannot write " + m_strTempPath);
        p += nDone;
        n -= std::size_t(nDone);
    }
    m_buffer.clear();
    return Status::Ok();
}

Status CJobFileWriter::WriteRow(const std::uint8_t* pRow) {
    if (m_nFd < 0)
        return Status::Fail("job file is not open");
    if (m_nRowsWritten >= m_nRows)
        return Status::Fail("more rows than the header announces");
    if (Status s = Append(pRow, std::size_t(m_nRowSize)); !s)
        return s;
    ++m_nRowsWritten;
    return Status::Ok();
}

Status CJobFileWriter::Commit() {
    if (m_nFd < 0)
        return Status::Fail("job file is not open");
    if (m_nRowsWritten != m_nRows) {
        Status failed = Status::Fail("only " + std::to_string(m_nRowsWritten) + " of " +
                                     std::to_string(m_nRows) + " rows were written");
        Discard();
        return failed;
    }
    if (Status s = FlushBuffer(); !s)
        return s;
    if (::fsync(m_nFd) != 0)
        return Fail("cannot flush " + m_strTempPath);
    const int nFd = m_nFd;
    m_nFd = -1;
    if (::close(nFd) != 0) {
        Status failed = Status::Fail("cannot close " + m_strTempPath + ": " + std::strerror(errno));
        ::unlink(m_strTempPath.c_str());
        return failed;
    }
    if (::rename(m_strTempPath.c_str(), m_strPath.c_str()) != 0) {
        Status failed =
            Status::Fail("cannot rename " + m_strTempPath + " to " + m_strPath + ": " + std::strerror(errno));
        ::unlink(m_strTempPath.c_str());
        return failed;
    }
    const int nDirFd = ::open(FolderOf(m_strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDirFd >= 0) {
        ::fsync(nDirFd);
        ::close(nDirFd);
    }
    return Status::Ok();
}

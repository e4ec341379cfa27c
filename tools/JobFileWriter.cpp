#include "JobFileWriter.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr const char* kStdoutPath = "-";
}

Status CJobFileWriter::Open(const std::string& strPath, const PRNHEADER& header) {
    m_pFile.reset();
    m_pStream = nullptr;
    Result<PrnGeometry> geometry = CheckPrnHeader(header);
    if (!geometry)
        return Status::Fail(geometry.Error());
    if (strPath == kStdoutPath) {
        m_pStream = stdout;
    } else {
        auto file = CAtomicOutputFile::Create(strPath);
        if (!file)
            return Status::Fail(file.Error());
        m_pFile = std::move(*file);
    }
    m_nRowSize = geometry->nRowSize;
    m_nRows = header.nLines;
    m_nRowsWritten = 0;
    unsigned char bytes[kPrnHeaderSize];
    EncodePrnHeader(header, bytes);
    return Write(bytes, sizeof bytes);
}

Status CJobFileWriter::Write(const void* pData, std::size_t nBytes) {
    if (m_pFile)
        return m_pFile->Write(pData, nBytes);
    if (std::fwrite(pData, 1, nBytes, m_pStream) != nBytes)
        return Status::Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    return Status::Ok();
}

Status CJobFileWriter::WriteRow(const std::uint8_t* pRow) {
    if (!m_pFile && !m_pStream)
        return Status::Fail("job file is not open");
    if (m_nRowsWritten >= m_nRows)
        return Status::Fail("more rows than the header announces");
    if (Status s = Write(pRow, std::size_t(m_nRowSize)); !s)
        return s;
    ++m_nRowsWritten;
    return Status::Ok();
}

Status CJobFileWriter::Commit() {
    if (!m_pFile && !m_pStream)
        return Status::Fail("job file is not open");
    if (m_nRowsWritten != m_nRows) {
        m_pFile.reset();
        m_pStream = nullptr;
        return Status::Fail("only " + std::to_string(m_nRowsWritten) + " of " + std::to_string(m_nRows) +
                            " rows were written");
    }
    if (m_pStream) {
        const bool bFlushed = std::fflush(m_pStream) == 0;
        m_pStream = nullptr;
        if (!bFlushed)
            return Status::Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
        return Status::Ok();
    }
    Status committed = m_pFile->Commit();
    m_pFile.reset();
    return committed;
}

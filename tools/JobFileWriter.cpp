/*
 * Builds a job file through m_pFile: Open writes the encoded header, WriteRow appends rows and
 * counts them, and Commit publishes the file when that count equals the header's line count.
 */
#include "JobFileWriter.h"

Status CJobFileWriter::Open(const std::string& strPath, const PRNHEADER& header) {
    m_pFile.reset();
    Result<PrnGeometry> geometry = CheckPrnHeader(header);
    if (!geometry)
        return Status::Fail(geometry.Error());
    auto file = CAtomicOutputFile::Create(strPath);
    if (!file)
        return Status::Fail(file.Error());
    // Set once the header check and Create have both succeeded; after a failure up to here the
    // writer stays closed and WriteRow refuses rows.
    m_pFile = std::move(*file);
    m_nRowSize = geometry->nRowSize;
    m_nRows = header.nLines;
    m_nRowsWritten = 0;
    unsigned char bytes[kPrnHeaderSize];
    EncodePrnHeader(header, bytes);
    return m_pFile->Write(bytes, sizeof bytes);
}

Status CJobFileWriter::WriteRow(const std::uint8_t* pRow) {
    if (!m_pFile)
        return Status::Fail("job file is not open");
    if (m_nRowsWritten >= m_nRows)
        return Status::Fail("more rows than the header announces");
    if (Status s = m_pFile->Write(pRow, std::size_t(m_nRowSize)); !s)
        return s;
    ++m_nRowsWritten;
    return Status::Ok();
}

Status CJobFileWriter::Commit() {
    if (!m_pFile)
        return Status::Fail("job file is not open");
    if (m_nRowsWritten != m_nRows) {
        // Dropping the uncommitted file leaves the target name as it was.
        m_pFile.reset();
        return Status::Fail("only " + std::to_string(m_nRowsWritten) + " of " + std::to_string(m_nRows) +
                            " rows were written");
    }
    Status committed = m_pFile->Commit();
    m_pFile.reset();
    return committed;
}

#pragma once
// Writes a job file row by row into a temporary file beside the target and renames it into
// place only when every row is there: an interrupted run never leaves a half job under the name.
#include <cstdint>
#include <string>
#include <vector>

#include "app/Result.h"
#include "jobs/PrnHeader.h"

class CJobFileWriter {
public:
    CJobFileWriter() = default;
    ~CJobFileWriter(); // an uncommitted temporary file is removed
    CJobFileWriter(const CJobFileWriter&) = delete;
    CJobFileWriter& operator=(const CJobFileWriter&) = delete;

    // Refuses a header whose sizes are invalid; writes the 48 header bytes.
    Status Open(const std::string& strPath, const PRNHEADER& header);
    // pRow holds one row: bytes per line x colours.
    Status WriteRow(const std::uint8_t* pRow);
    // Fails unless every row of the header was written.
    Status Commit();

    std::int64_t RowSize() const { return m_nRowSize; }
    const std::string& TempPath() const { return m_strTempPath; }

private:
    Status Append(const std::uint8_t* p, std::size_t n);
    Status FlushBuffer();
    Status Fail(const std::string& strWhat);
    void Discard();

    std::string m_strPath;
    std::string m_strTempPath;
    int m_nFd = -1;
    std::int64_t m_nRowSize = 0;
    std::int64_t m_nRows = 0;
    std::int64_t m_nRowsWritten = 0;
    std::vector<std::uint8_t> m_buffer;
};

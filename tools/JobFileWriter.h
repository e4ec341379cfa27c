#pragma once
// Writes a job file row by row into a temporary file beside the target and renames it into
// place only when every row is there: an interrupted run never leaves a half job under the name.
// The path "-" is standard output, written as the rows come (a reader there sees a cut job
// when the run is interrupted).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "AtomicOutputFile.h"
#include "PrnHeader.h"
#include "Result.h"

class CJobFileWriter {
public:
    // Refuses a header whose sizes are invalid; writes the 48 header bytes.
    Status Open(const std::string& strPath, const PRNHEADER& header);
    // pRow holds one row: bytes per line x colours.
    Status WriteRow(const std::uint8_t* pRow);
    // Fails unless every row of the header was written.
    Status Commit();

    std::int64_t RowSize() const { return m_nRowSize; }
    const std::string& TempPath() const { return m_pFile ? m_pFile->TempPath() : m_strNoPath; }

private:
    Status Write(const void* pData, std::size_t nBytes);

    std::unique_ptr<CAtomicOutputFile> m_pFile; // gone uncommitted: its temporary file goes too
    std::FILE* m_pStream = nullptr;             // standard output instead of a file
    std::string m_strNoPath;
    std::int64_t m_nRowSize = 0;
    std::int64_t m_nRows = 0;
    std::int64_t m_nRowsWritten = 0;
};

#pragma once
// Yields a job's raster bytes in order: from a plain job file, or from the chunks of a spool
// folder, waiting for chunks that are still arriving. Used by the simulated machine and the
// preview renderer; never needs more memory than the caller's buffer.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PrnHeader.h"
#include "Result.h"

class CJobRasterReader {
public:
    struct Options {
        std::function<bool()> fnShouldStop; // polled while waiting for a chunk
        int nPollMs = 20;
    };

    enum class ReadState {
        Data,      // the buffer was filled
        End,       // the whole raster has been delivered
        Stopped,   // fnShouldStop said so while waiting
        Gone,      // the spool folder went away while waiting
        Truncated, // the job ended before its header's raster size
        IoError,
    };

    struct Outcome {
        std::size_t nBytes = 0;
        ReadState state = ReadState::Data;
        std::string strError;
    };

    // Reads and checks the header (mark and sizes). A plain file shorter than its header
    // announces is refused here; a spool job's missing chunks are waited for while reading.
    static Result<std::unique_ptr<CJobRasterReader>> Open(const std::string& strPath, Options options);
    static Result<std::unique_ptr<CJobRasterReader>> Open(const std::string& strPath) {
        return Open(strPath, Options());
    }

    ~CJobRasterReader();
    CJobRasterReader(const CJobRasterReader&) = delete;
    CJobRasterReader& operator=(const CJobRasterReader&) = delete;

    const PRNHEADER& Header() const { return m_header; }
    const PrnGeometry& Geometry() const { return m_geometry; }
    bool IsSpoolJob() const { return m_bSpool; }
    // Bytes of every chunk but the last, header included; 0 for a plain file.
    std::int64_t ChunkSize() const { return m_nChunkSize; }
    // The job folder (with its separator) of a spool job; empty for a plain file.
    const std::string& SpoolFolder() const { return m_strFolder; }
    std::int64_t Position() const { return m_nPosition; }

    // Delivers up to nBytes; fewer only at the end of the raster or when state says why.
    Outcome Read(void* pDest, std::size_t nBytes);
    // Consumes nBytes without delivering them.
    Outcome Skip(std::int64_t nBytes);

private:
    CJobRasterReader() = default;
    Outcome NextChunk();

    Options m_options;
    PRNHEADER m_header;
    PrnGeometry m_geometry;
    bool m_bSpool = false;
    std::string m_strFolder;
    std::int64_t m_nChunkSize = 0;
    FILE* m_pFile = nullptr;
    std::int64_t m_nFileBytes = 0; // bytes of the current chunk consumed, header included
    int m_nNextChunk = 1;
    std::int64_t m_nPosition = 0;
};

// The raster of a job whose bytes are all on disk, a plain file or a spool folder whose chunks
// are all complete, read at any offset: several threads may read at once.
class CRasterFileSet {
public:
    // strPath and reader are the job's first file and its reader. Gives nullptr when a chunk is
    // missing, still being written, of the wrong size, or cannot be opened: such a job is read
    // in order by CJobRasterReader, which waits for chunks and reports what is wrong.
    static std::unique_ptr<CRasterFileSet> OpenComplete(const std::string& strPath,
                                                        const CJobRasterReader& reader);
    ~CRasterFileSet();
    CRasterFileSet(const CRasterFileSet&) = delete;
    CRasterFileSet& operator=(const CRasterFileSet&) = delete;

    // Reads up to nBytes of the raster from nOffset, within one file: fewer where a chunk ends.
    // Returns 0 where the file ends early, -1 with errno on an error.
    std::int64_t ReadAt(std::int64_t nOffset, void* pDest, std::size_t nBytes) const;

private:
    CRasterFileSet() = default;
    std::vector<int> m_vecFiles;   // first chunk (or the plain file), then 1, 2, ...
    std::int64_t m_nChunkSize = 0; // 0: one plain file
};

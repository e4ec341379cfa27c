#pragma once
// CChunkWriter: writes one network job's byte stream (header, then rows) into the chunk files of
// its spool folder, cutting it every nChunkSize bytes: <stamp>.dat, then 1.dat, 2.dat, ...; a
// full chunk is renamed to ".prn" at once and the next one is opened.
//
// Bytes handed to Append are not copied: consecutive Appends of one buffer are gathered and
// written with one call at Flush (or when a chunk fills), so the buffer must stay unchanged
// until then.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Result.h"

class CChunkFile {
public:
    CChunkFile() = default;
    ~CChunkFile() { Close(); }
    CChunkFile(const CChunkFile&) = delete;
    CChunkFile& operator=(const CChunkFile&) = delete;

    Status Open(const std::string& strPath);
    Status Write(const unsigned char* p, std::size_t n);
    void Close();
    // Closes the chunk and gives it its final extension.
    Status Finish();

private:
    int m_fd = -1;
    std::string m_strPath;
};

class CChunkWriter {
public:
    CChunkWriter(std::string strFolder, std::string strStamp, std::int64_t nChunkSize);

    // Opens the first chunk and writes the header into it at once.
    Status Begin(const unsigned char* pHeader, std::size_t nHeader);
    // Queues n bytes; a chunk boundary inside them is written and cut at once.
    Status Append(const unsigned char* p, std::size_t n);
    // Writes what is queued.
    Status Flush();
    // Flush, then the last chunk gets its final extension.
    Status Finish();
    // Closes the open chunk as it is (".dat"): the job did not arrive.
    void Abandon();

    // Chunks completed so far (renamed to ".prn").
    int CompletedChunks() const { return m_nCompleted; }

private:
    Status CutChunk();

    std::string m_strFolder;
    std::string m_strStamp;
    std::int64_t m_nChunkSize;
    CChunkFile m_file;
    std::int64_t m_nInChunk = 0; // bytes of the open chunk, queued ones included
    int m_nCompleted = 0;
    const unsigned char* m_pPending = nullptr;
    std::size_t m_nPending = 0;
};

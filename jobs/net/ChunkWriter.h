#pragma once
// CChunkWriter: writes one network job's byte stream (header, then rows) into the chunk files of
// its spool folder, cutting it every nChunkSize bytes: <stamp>.dat, then 1.dat, 2.dat, ...; a
// full chunk is renamed to ".prn" at once, so the printer can read it, and the next one is opened.
// Writeback of every chunk starts as it is written, on a thread of the writer's own; the job is
// made durable once, at Finish.
//
// Bytes handed to Append are not copied: consecutive Appends of one buffer are gathered and
// written with one call at Flush (or when a chunk fills), so the buffer must stay unchanged
// until then.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Result.h"
#include "WritebackThread.h"

// Asked before each sync that makes a job durable, with the path of the chunk or folder about to
// be synced; a failure it answers fails that sync as the disk's own would.
using ChunkSyncHook = std::function<Status(const std::string& strPath)>;

class CChunkFile {
public:
    // The writeback of what is written is started, and the handle closed, on that thread.
    explicit CChunkFile(CWritebackThread& writeback) : m_writeback(writeback) {}
    ~CChunkFile() { Close(); }
    CChunkFile(const CChunkFile&) = delete;
    CChunkFile& operator=(const CChunkFile&) = delete;

    Status Open(const std::string& strPath);
    // Writes and starts the writeback of the whole pages written, without waiting for it.
    Status Write(const unsigned char* p, std::size_t n);
    // Waits until the data written is on disk.
    Status Sync(const ChunkSyncHook& fnHook);
    void Close();
    // Starts the writeback of the rest, closes the chunk and gives it its final extension.
    Status Finish();

private:
    void StartWriteback(bool bPartialPage);

    CWritebackThread& m_writeback;
    int m_fd = -1;
    std::string m_strPath;
    std::int64_t m_nWritten = 0;
    std::int64_t m_nWritebackStarted = 0;
};

class CChunkWriter {
public:
    CChunkWriter(std::string strFolder, std::string strStamp, std::int64_t nChunkSize,
                 ChunkSyncHook fnSyncHook = {});

    // Opens the first chunk and writes the header into it at once.
    Status Begin(const unsigned char* pHeader, std::size_t nHeader);
    // Queues n bytes; a chunk boundary inside them is written and cut at once.
    Status Append(const unsigned char* p, std::size_t n);
    // Writes what is queued.
    Status Flush();
    // Flush, then the job is made durable: every chunk's data, the last chunk gets its final
    // extension, then the job's folder and the spool folder are synced. Only after this may the
    // sender hear that the job is stored.
    Status Finish();
    // Closes the open chunk as it is (".dat"): the job did not arrive.
    void Abandon();

    // Chunks completed so far (renamed to ".prn").
    int CompletedChunks() const { return m_nCompleted; }

private:
    Status CutChunk();
    Status SyncCompletedChunks();
    Status SyncFolders();

    std::string m_strFolder;
    std::string m_strStamp;
    std::int64_t m_nChunkSize;
    ChunkSyncHook m_fnSyncHook;
    CWritebackThread m_writeback; // before m_file, which hands its handles to it
    CChunkFile m_file{m_writeback};
    std::int64_t m_nInChunk = 0; // bytes of the open chunk, queued ones included
    int m_nCompleted = 0;
    const unsigned char* m_pPending = nullptr;
    std::size_t m_nPending = 0;
};

/*
 * Reads a job's raster in order or at any offset, from one file or a folder of chunks.
 * CJobRasterReader::Open() checks the header and decides which kind of job it is; Read() then
 * crosses from chunk to chunk through NextChunk(), which waits for the next one to appear.
 * CRasterFileSet::OpenComplete() takes the sizes from such a reader and opens every file at once,
 * without waiting. Raster positions start after the header, while chunk sizes include it, so the
 * two differ by kPrnHeaderSize.
 */
#include "JobRasterReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SpoolLayout.h"

namespace fs = std::filesystem;

Result<std::unique_ptr<CJobRasterReader>> CJobRasterReader::Open(const std::string& strPath,
                                                                 Options options) {
    using R = Result<std::unique_ptr<CJobRasterReader>>;
    // Owned from the start, so each failing return below also closes the file.
    std::unique_ptr<CJobRasterReader> reader(new CJobRasterReader());
    reader->m_options = std::move(options);
    reader->m_pFile = std::fopen(strPath.c_str(), "rb");
    if (!reader->m_pFile)
        return R::Fail("cannot open " + strPath + ": " + std::strerror(errno));
    unsigned char bytes[kPrnHeaderSize];
    if (Status read = ReadPrnHeaderBytes(reader->m_pFile, strPath, bytes); !read)
        return R::Fail(read.Error());
    reader->m_header = DecodePrnHeader(bytes);
    if (!HasPrnMark(reader->m_header))
        return R::Fail(strPath + " is not a job file (unknown file mark)");
    auto geometry = CheckPrnHeader(reader->m_header);
    if (!geometry)
        return R::Fail(strPath + ": " + geometry.Error());
    reader->m_geometry = *geometry;
    // The header is part of the first chunk's size, so it counts as consumed. NextChunk() compares
    // this sum with the chunk size.
    reader->m_nFileBytes = kPrnHeaderSize;

    std::error_code ec;
    const auto nSize = fs::file_size(strPath, ec);
    if (ec)
        return R::Fail("cannot read the size of " + strPath);
    // A short file is either the first chunk of a spool job or a truncated plain file. A job that
    // fits whole into its first file is read as a plain one, and bytes beyond the announced size
    // are no error.
    if (std::int64_t(nSize) < reader->m_geometry.nFileSize) {
        if (!LooksLikeFirstChunk(strPath))
            return R::Fail(strPath + " is truncated: it holds " + std::to_string(nSize) + " of " +
                           std::to_string(reader->m_geometry.nFileSize) + " bytes");
        auto chunk = SpoolChunkSize(reader->m_geometry.nRowSize, reader->m_header.nYDpi);
        if (!chunk)
            return R::Fail(strPath + ": " + chunk.Error());
        reader->m_bSpool = true;
        reader->m_nChunkSize = *chunk;
        reader->m_strFolder = FolderOfPath(strPath);
    }
    return R(std::move(reader));
}

// The file is null if it could not be opened, or if waiting for a chunk was given up.
CJobRasterReader::~CJobRasterReader() {
    if (m_pFile)
        std::fclose(m_pFile);
}

CJobRasterReader::Outcome CJobRasterReader::NextChunk() {
    // Every chunk but the last is exactly the chunk size: a shorter one ends the job.
    if (m_nFileBytes < m_nChunkSize)
        return {0, ReadState::Truncated,
                "the job ended after " + std::to_string(m_nPosition) + " raster bytes"};
    std::fclose(m_pFile);
    // Cleared before the wait, so that after Stopped or Gone the destructor does not close the old
    // file again and a further Read() reports that no chunk is open.
    m_pFile = nullptr;
    const std::string strFinal = NumberedChunkPath(m_strFolder, m_nNextChunk, true);
    for (;;) {
        // Asked before every try, so a stop wins even when the chunk is already there.
        if (m_options.fnShouldStop && m_options.fnShouldStop())
            return {0, ReadState::Stopped, {}};
        m_pFile = std::fopen(strFinal.c_str(), "rb");
        if (m_pFile)
            break;
        std::error_code ec;
        // A missing chunk alone means it is still to come, and there is no time limit. Only the
        // loss of the folder or a stop ends the wait.
        if (!fs::is_directory(m_strFolder, ec))
            return {0, ReadState::Gone, "the spool folder " + m_strFolder + " is gone"};
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.nPollMs));
    }
    ++m_nNextChunk;
    // Counts within the new chunk, while m_nPosition runs on over the whole raster.
    m_nFileBytes = 0;
    return {0, ReadState::Data, {}};
}

CJobRasterReader::Outcome CJobRasterReader::Read(void* pDest, std::size_t nBytes) {
    auto* pOut = static_cast<unsigned char*>(pDest);
    Outcome outcome;
    const std::int64_t nLeft = m_geometry.nRasterSize - m_nPosition;
    // A request is cut to what is left of the raster, so bytes a file holds beyond it are never
    // delivered.
    if (std::int64_t(nBytes) > nLeft)
        nBytes = std::size_t(nLeft);
    while (outcome.nBytes < nBytes) {
        if (!m_pFile)
            return {outcome.nBytes, ReadState::IoError, "no chunk open"};
        const std::size_t nGot = std::fread(pOut + outcome.nBytes, 1, nBytes - outcome.nBytes, m_pFile);
        outcome.nBytes += nGot;
        m_nPosition += std::int64_t(nGot);
        m_nFileBytes += std::int64_t(nGot);
        if (outcome.nBytes == nBytes)
            break;
        // fread() comes up short for errors and for the end of a file alike. The error has to be
        // ruled out before the next chunk is opened.
        if (std::ferror(m_pFile))
            return {outcome.nBytes, ReadState::IoError, "read error"};
        if (!m_bSpool)
            return {outcome.nBytes, ReadState::Truncated, "the job file ended early"};
        Outcome next = NextChunk();
        if (next.state != ReadState::Data) {
            // The bytes read before the chunk ran out are already in the caller's buffer, so they
            // are reported along with the reason.
            next.nBytes = outcome.nBytes;
            return next;
        }
    }
    // End comes with the last bytes, not on a call after them: of a 100-byte raster, a read of 60
    // gives Data and a second read of 60 gives 40 bytes and End.
    outcome.state = m_nPosition == m_geometry.nRasterSize ? ReadState::End : ReadState::Data;
    return outcome;
}

// Reads and throws away instead of seeking, because the bytes may lie in chunks that have not
// arrived. nBytes must not be negative, as it sizes the buffer. 100000 bytes take a read of 65536
// and one of 34464.
CJobRasterReader::Outcome CJobRasterReader::Skip(std::int64_t nBytes) {
    std::vector<unsigned char> buffer(std::size_t(std::min<std::int64_t>(nBytes, 1 << 16)));
    Outcome total;
    while (nBytes > 0) {
        Outcome part =
            Read(buffer.data(), std::size_t(std::min<std::int64_t>(nBytes, std::int64_t(buffer.size()))));
        total.nBytes += part.nBytes;
        nBytes -= std::int64_t(part.nBytes);
        // End leaves here too, so asking for more than is left returns the bytes really skipped.
        if (part.state != ReadState::Data) {
            part.nBytes = total.nBytes;
            return part;
        }
    }
    total.state = m_nPosition == m_geometry.nRasterSize ? ReadState::End : ReadState::Data;
    return total;
}

std::unique_ptr<CRasterFileSet> CRasterFileSet::OpenComplete(const std::string& strPath,
                                                             const CJobRasterReader& reader) {
    // Each descriptor goes into the set as soon as it is open, so giving up with nullptr closes
    // those opened before.
    std::unique_ptr<CRasterFileSet> set(new CRasterFileSet());
    const std::int64_t nFileSize = reader.Geometry().nFileSize;
    const std::int64_t nChunk = reader.IsSpoolJob() ? reader.ChunkSize() : nFileSize;
    if (nChunk <= 0)
        return nullptr;
    set->m_nChunkSize = reader.IsSpoolJob() ? nChunk : 0;
    // Rounded up: a job of 250 bytes in chunks of 100 has 3 files, and the last must hold at least
    // 50.
    const std::int64_t nFiles = (nFileSize + nChunk - 1) / nChunk;
    for (std::int64_t i = 0; i < nFiles; ++i) {
        const std::string strFile = i == 0 ? strPath : NumberedChunkPath(reader.SpoolFolder(), int(i), true);
        const int fd = ::open(strFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        set->m_vecFiles.push_back(fd);
        // A finished chunk keeps its size; every one but the last holds exactly a chunk, as the
        // reader in order requires. The last may hold more than the raster needs.
        struct stat st {};
        const std::int64_t nWant = i + 1 < nFiles ? nChunk : nFileSize - i * nChunk;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::int64_t(st.st_size) < nWant ||
            (i + 1 < nFiles && std::int64_t(st.st_size) != nWant))
            return nullptr;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return set;
}

CRasterFileSet::~CRasterFileSet() {
    for (const int fd : m_vecFiles)
        ::close(fd);
}

std::int64_t CRasterFileSet::ReadAt(std::int64_t nOffset, void* pDest, std::size_t nBytes) const {
    // Adding the header turns a raster offset into one in the job. With chunks of 100 bytes, job
    // byte 250 is byte 50 of the file at index 2.
    const std::int64_t nInJob = nOffset + std::int64_t(kPrnHeaderSize);
    std::size_t nFile = 0;
    std::int64_t nInFile = nInJob;
    if (m_nChunkSize > 0) {
        nFile = std::size_t(nInJob / m_nChunkSize);
        nInFile = nInJob % m_nChunkSize;
        if (nFile >= m_vecFiles.size())
            return 0;
        // Ends the read at the chunk's edge, so the caller goes on with another call. The last
        // file is not limited here and may hold bytes past the raster, so the caller has to keep
        // its requests inside the raster size.
        if (nFile + 1 < m_vecFiles.size())
            nBytes = std::size_t(std::min<std::int64_t>(std::int64_t(nBytes), m_nChunkSize - nInFile));
    }
    for (;;) {
        // pread() takes the offset as an argument and moves no shared file position, which lets
        // threads use one descriptor at once.
        const ssize_t nGot = ::pread(m_vecFiles[nFile], pDest, nBytes, off_t(nInFile));
        if (nGot < 0 && errno == EINTR)
            continue;
        return nGot;
    }
}

#include "JobRasterReader.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "SpoolLayout.h"

namespace fs = std::filesystem;

Result<std::unique_ptr<CJobRasterReader>> CJobRasterReader::Open(const std::string& strPath,
                                                                 Options options) {
    using R = Result<std::unique_ptr<CJobRasterReader>>;
    std::unique_ptr<CJobRasterReader> reader(new CJobRasterReader());
    reader->m_options = std::move(options);
    reader->m_pFile = std::fopen(strPath.c_str(), "rb");
    if (!reader->m_pFile)
        return R::Fail("cannot open " + strPath);
    unsigned char bytes[kPrnHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, reader->m_pFile) != sizeof bytes)
        return R::Fail(strPath + " is shorter than a job header");
    reader->m_header = DecodePrnHeader(bytes);
    if (!HasPrnMark(reader->m_header))
        return R::Fail(strPath + " is not a job file (unknown file mark)");
    auto geometry = CheckPrnHeader(reader->m_header);
    if (!geometry)
        return R::Fail(strPath + ": " + geometry.Error());
    reader->m_geometry = *geometry;
    reader->m_nFileBytes = kPrnHeaderSize;

    std::error_code ec;
    const auto nSize = fs::file_size(strPath, ec);
    if (ec)
        return R::Fail("cannot read the size of " + strPath);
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
    m_pFile = nullptr;
    const std::string strFinal = NumberedChunkPath(m_strFolder, m_nNextChunk, true);
    for (;;) {
        if (m_options.fnShouldStop && m_options.fnShouldStop())
            return {0, ReadState::Stopped, {}};
        m_pFile = std::fopen(strFinal.c_str(), "rb");
        if (m_pFile)
            break;
        std::error_code ec;
        if (!fs::is_directory(m_strFolder, ec))
            return {0, ReadState::Gone, "the spool folder " + m_strFolder + " is gone"};
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.nPollMs));
    }
    ++m_nNextChunk;
    m_nFileBytes = 0;
    return {0, ReadState::Data, {}};
}

CJobRasterReader::Outcome CJobRasterReader::Read(void* pDest, std::size_t nBytes) {
    auto* pOut = static_cast<unsigned char*>(pDest);
    Outcome outcome;
    const std::int64_t nLeft = m_geometry.nRasterSize - m_nPosition;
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
        if (std::ferror(m_pFile))
            return {outcome.nBytes, ReadState::IoError, "read error"};
        if (!m_bSpool)
            return {outcome.nBytes, ReadState::Truncated, "the job file ended early"};
        Outcome next = NextChunk();
        if (next.state != ReadState::Data) {
            next.nBytes = outcome.nBytes;
            return next;
        }
    }
    outcome.state = m_nPosition == m_geometry.nRasterSize ? ReadState::End : ReadState::Data;
    return outcome;
}

CJobRasterReader::Outcome CJobRasterReader::Skip(std::int64_t nBytes) {
    std::vector<unsigned char> buffer(std::size_t(std::min<std::int64_t>(nBytes, 1 << 16)));
    Outcome total;
    while (nBytes > 0) {
        Outcome part =
            Read(buffer.data(), std::size_t(std::min<std::int64_t>(nBytes, std::int64_t(buffer.size()))));
        total.nBytes += part.nBytes;
        nBytes -= std::int64_t(part.nBytes);
        if (part.state != ReadState::Data) {
            part.nBytes = total.nBytes;
            return part;
        }
    }
    total.state = m_nPosition == m_geometry.nRasterSize ? ReadState::End : ReadState::Data;
    return total;
}

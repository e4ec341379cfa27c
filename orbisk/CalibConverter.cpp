#include "CalibConverter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutputFile.h"
#include "OrbiskStrings.h"
#include "PrnHeader.h"

namespace {

// The output is four times the source, so the disk sets the pace: it sees writes of one fixed
// size at offsets that are multiples of it, started at once and waited for a window later, so
// the final fsync has little left and the written pages do not crowd the page cache.
constexpr std::size_t kIoBlock = 4 << 20;
constexpr std::int64_t kWriteBehindBlocks = 8;

Status Refuse(EOrbiskString nId, const std::string& strDetail = {}) {
    return Status::Fail(OrbiskString(nId) + strDetail);
}

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using BlockPtr = std::unique_ptr<unsigned char[], FreeDeleter>;

BlockPtr AllocateBlock() {
    return BlockPtr(static_cast<unsigned char*>(std::aligned_alloc(4096, kIoBlock)));
}

// Reads the source in whole blocks, asking the kernel to fetch the next ones meanwhile.
class CBlockReader {
public:
    CBlockReader(int fd, BlockPtr block) : m_fd(fd), m_block(std::move(block)) {
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // False at the end of the file or on an error (then Errno() is not 0).
    bool ReadExactly(unsigned char* p, std::size_t n) {
        while (n > 0) {
            if (m_nPos == m_nLen && !Refill())
                return false;
            const std::size_t nTake = std::min(n, m_nLen - m_nPos);
            std::memcpy(p, m_block.get() + m_nPos, nTake);
            m_nPos += nTake;
            p += nTake;
            n -= nTake;
        }
        return true;
    }
    int Errno() const { return m_nErrno; }

private:
    bool Refill() {
        m_nPos = m_nLen = 0;
        while (m_nLen < kIoBlock) {
            const ssize_t nGot = ::read(m_fd, m_block.get() + m_nLen, kIoBlock - m_nLen);
            if (nGot < 0 && errno == EINTR)
                continue;
            if (nGot < 0) {
                m_nErrno = errno;
                return false;
            }
            if (nGot == 0)
                break;
            m_nLen += std::size_t(nGot);
        }
        m_nOffset += std::int64_t(m_nLen);
        ::posix_fadvise(m_fd, off_t(m_nOffset), off_t(2 * kIoBlock), POSIX_FADV_WILLNEED);
        return m_nLen > 0;
    }

    int m_fd;
    BlockPtr m_block;
    std::size_t m_nPos = 0;
    std::size_t m_nLen = 0;
    std::int64_t m_nOffset = 0;
    int m_nErrno = 0;
};

// Collects the output into whole blocks for CAtomicOutputFile (which then buffers nothing).
class CBlockWriter {
public:
    CBlockWriter(CAtomicOutputFile& file, BlockPtr block)
        : m_file(file), m_fd(file.Descriptor()), m_block(std::move(block)) {}
    Status Write(const unsigned char* p, std::size_t n) {
        while (n > 0) {
            const std::size_t nTake = std::min(n, kIoBlock - m_nFill);
            std::memcpy(m_block.get() + m_nFill, p, nTake);
            m_nFill += nTake;
            p += nTake;
            n -= nTake;
            if (m_nFill == kIoBlock)
                if (Status s = Flush(); !s)
                    return s;
        }
        return Status::Ok();
    }
    // Writes what is left; the caller's Commit makes it durable.
    Status Flush() {
        if (m_nFill == 0)
            return Status::Ok();
        if (Status s = m_file.Write(m_block.get(), m_nFill); !s)
            return s;
        // Hints only: a failure here is reported again by the fsync of Commit.
        ::sync_file_range(m_fd, off_t(m_nWritten), off_t(m_nFill), SYNC_FILE_RANGE_WRITE);
        m_nWritten += std::int64_t(m_nFill);
        m_nFill = 0;
        const std::int64_t nSettle = m_nWritten - kWriteBehindBlocks * std::int64_t(kIoBlock);
        if (nSettle > m_nSettled) {
            ::sync_file_range(m_fd, off_t(m_nSettled), off_t(nSettle - m_nSettled),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER);
            ::posix_fadvise(m_fd, off_t(m_nSettled), off_t(nSettle - m_nSettled), POSIX_FADV_DONTNEED);
            m_nSettled = nSettle;
        }
        return Status::Ok();
    }

private:
    CAtomicOutputFile& m_file;
    int m_fd;
    BlockPtr m_block;
    std::size_t m_nFill = 0;
    std::int64_t m_nWritten = 0;
    std::int64_t m_nSettled = 0;
};

// A link given as the output is written through, so the link itself survives.
std::string ResolveOutputPath(const std::string& strOutput) {
    struct stat st {};
    if (::lstat(strOutput.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* pszReal = ::realpath(strOutput.c_str(), nullptr)) {
            std::string strReal = pszReal;
            std::free(pszReal);
            return strReal;
        }
    }
    return strOutput;
}

} // namespace

Status CheckCalibrationHeader(const unsigned char* pHeader, bool bPrt, std::int64_t nSourceSize) {
    const std::size_t nHeaderSize = bPrt ? kPrtHeaderSize : kPrnHeaderSize;
    const PRNHEADER header = DecodePrnHeader(pHeader);
    const std::int64_t n = header.nBytesPerLine;
    const std::int64_t nLines = header.nLines;

    std::int64_t nColourTest = header.nColors;
    if (bPrt) {
        if (header.nWidthPixels == 0)
            return Refuse(IDS_PRT_WIDTH_ZERO);
        nColourTest = n * 8 / header.nWidthPixels;
    }
    if (nColourTest != 4)
        return Refuse(IDS_NOT_FOUR_COLOUR);

    // The doubled fields must still fit the header, and lines need a buffer of at least a byte.
    if (2 * n > INT32_MAX || 2 * n < INT32_MIN || 2 * std::int64_t(header.nWidthPixels) > INT32_MAX ||
        2 * std::int64_t(header.nWidthPixels) < INT32_MIN || (nLines > 0 && n <= 0))
        return Refuse(IDS_BAD_HEADER_VALUES);
    if (nLines > 0) {
        std::int64_t nRaster = 0;
        if (__builtin_mul_overflow(nLines, 4 * n, &nRaster) ||
            nRaster > nSourceSize - std::int64_t(nHeaderSize))
            return Refuse(IDS_SOURCE_TOO_SHORT);
    }
    return Status::Ok();
}

Status ConvertCalibrationFile(const std::string& strSource, const std::string& strOutput,
                              const ConvertOptions& options) {
    // Only regular files: opening a FIFO would wait for a writer, and its size is unknown.
    struct stat stSource {};
    if (::stat(strSource.c_str(), &stSource) != 0 || !S_ISREG(stSource.st_mode))
        return Refuse(IDS_SOURCE_UNREADABLE);
    std::unique_ptr<int, void (*)(int*)> sourceFd(new int(::open(strSource.c_str(), O_RDONLY | O_CLOEXEC)),
                                                  [](int* p) {
                                                      if (*p >= 0)
                                                          ::close(*p);
                                                      delete p;
                                                  });
    if (*sourceFd < 0 || ::fstat(*sourceFd, &stSource) != 0 || !S_ISREG(stSource.st_mode))
        return Refuse(IDS_SOURCE_UNREADABLE);

    // The kind is decided by the last three characters of the name, capitals counting as different.
    const std::string strTail = strSource.size() >= 3 ? strSource.substr(strSource.size() - 3) : "";
    const bool bPrt = strTail == "prt";
    if (!bPrt && strTail != "prn")
        return Refuse(IDS_FORMAT_UNKNOWN);
    const std::size_t nHeaderSize = bPrt ? kPrtHeaderSize : kPrnHeaderSize;

    BlockPtr pReadBlock = AllocateBlock();
    BlockPtr pWriteBlock = AllocateBlock();
    if (!pReadBlock || !pWriteBlock)
        return Refuse(IDS_BAD_HEADER_VALUES);
    CBlockReader source(*sourceFd, std::move(pReadBlock));

    unsigned char aHeader[kPrtHeaderSize] = {};
    if (!source.ReadExactly(aHeader, nHeaderSize))
        return Refuse(IDS_FORMAT_UNKNOWN);
    if (Status s = CheckCalibrationHeader(aHeader, bPrt, std::int64_t(stSource.st_size)); !s)
        return s;
    // Both kinds keep the fields at the offsets of the 48-byte header; the rest is copied as it is.
    PRNHEADER header = DecodePrnHeader(aHeader);
    const std::int64_t n = header.nBytesPerLine;
    const std::int64_t nLines = header.nLines;

    // The output must not be the source under another spelling or through a link.
    struct stat stOutput {};
    if (::stat(strOutput.c_str(), &stOutput) == 0) {
        if (stOutput.st_dev == stSource.st_dev && stOutput.st_ino == stSource.st_ino)
            return Refuse(IDS_OUTPUT_IS_SOURCE);
        if (S_ISDIR(stOutput.st_mode))
            return Refuse(IDS_OUTPUT_FAILED, strOutput + ": " + std::strerror(EISDIR));
        // A device or pipe (/dev/null, /dev/stdout) would be replaced by a plain file on rename.
        if (!S_ISREG(stOutput.st_mode))
            return Refuse(IDS_OUTPUT_FAILED, strOutput + ": not a regular file");
        // A write-protected output stays protected; the rename would replace it regardless.
        if (::access(strOutput.c_str(), W_OK) != 0)
            return Refuse(IDS_OUTPUT_FAILED, strOutput + ": " + std::strerror(errno));
    }

    const std::size_t nIn = nLines > 0 ? std::size_t(4 * n) : 0;
    std::unique_ptr<unsigned char[]> pInLine(new (std::nothrow) unsigned char[nIn ? nIn : 1]);
    std::unique_ptr<unsigned char[]> pOutLine(new (std::nothrow) unsigned char[nIn ? 4 * nIn : 1]());
    if (!pInLine || !pOutLine)
        return Refuse(IDS_BAD_HEADER_VALUES);

    auto output = CAtomicOutputFile::Create(ResolveOutputPath(strOutput), 0);
    if (!output)
        return Refuse(IDS_OUTPUT_FAILED, output.Error());
    CBlockWriter writer(**output, std::move(pWriteBlock));

    header.nBytesPerLine = std::int32_t(2 * n);
    header.nWidthPixels = std::int32_t(2 * std::int64_t(header.nWidthPixels));
    header.nColors = 8;
    EncodePrnHeader(header, aHeader);
    if (Status s = writer.Write(aHeader, nHeaderSize); !s)
        return Refuse(IDS_OUTPUT_FAILED, s.Error());

    const std::int64_t nTotal = nLines > 0 ? nLines : 0;
    if (options.fnProgress)
        options.fnProgress(0, nTotal);
    const std::size_t nPlane = std::size_t(n);
    // Output plane k holds source plane k in its first half (k < 4) or in its second half (k >= 4);
    // the other half stays zero, so only the plane bytes are copied per line.
    for (std::int64_t i = 0; i < nTotal; ++i) {
        if (options.pbStop && options.pbStop->load(std::memory_order_relaxed))
            return Refuse(IDS_CONVERT_CANCELLED);
        if (!source.ReadExactly(pInLine.get(), nIn)) {
            if (source.Errno() != 0)
                return Refuse(IDS_READ_FAILED, std::strerror(source.Errno()));
            return Refuse(IDS_SOURCE_TOO_SHORT);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char* pPlane = pInLine.get() + k * nPlane;
            std::memcpy(pOutLine.get() + 2 * k * nPlane, pPlane, nPlane);
            std::memcpy(pOutLine.get() + 2 * (k + 4) * nPlane + nPlane, pPlane, nPlane);
        }
        if (Status s = writer.Write(pOutLine.get(), 4 * nIn); !s)
            return Refuse(IDS_OUTPUT_FAILED, s.Error());
        if (options.fnProgress)
            options.fnProgress(i + 1, nTotal);
    }
    if (Status s = writer.Flush(); !s)
        return Refuse(IDS_OUTPUT_FAILED, s.Error());
    if (Status s = (*output)->Commit(); !s)
        return Refuse(IDS_OUTPUT_FAILED, s.Error());
    return Status::Ok();
}

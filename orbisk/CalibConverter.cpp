#include "CalibConverter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutputFile.h"
#include "OrbiskStrings.h"
#include "PrnHeader.h"

namespace {

constexpr std::size_t kIoBlock = 1 << 20;

Status Refuse(EOrbiskString nId, const std::string& strDetail = {}) {
    return Status::Fail(OrbiskString(nId) + strDetail);
}

bool ReadExactly(FILE* pFile, unsigned char* pBuffer, std::size_t nBytes) {
    return std::fread(pBuffer, 1, nBytes, pFile) == nBytes;
}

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

Status ConvertCalibrationFile(const std::string& strSource, const std::string& strOutput,
                              const ConvertOptions& options) {
    // Only regular files: opening a FIFO would wait for a writer, and its size is unknown.
    struct stat stSource {};
    if (::stat(strSource.c_str(), &stSource) != 0 || !S_ISREG(stSource.st_mode))
        return Refuse(IDS_SOURCE_UNREADABLE);
    // Declared before the stream: its buffer must outlive fclose.
    std::unique_ptr<char[]> pReadBlock(new (std::nothrow) char[kIoBlock]);
    std::unique_ptr<FILE, int (*)(FILE*)> source(std::fopen(strSource.c_str(), "rb"), &std::fclose);
    if (!source || ::fstat(fileno(source.get()), &stSource) != 0 || !S_ISREG(stSource.st_mode))
        return Refuse(IDS_SOURCE_UNREADABLE);

    // The kind is decided by the last three characters of the name, capitals counting as different.
    const std::string strTail = strSource.size() >= 3 ? strSource.substr(strSource.size() - 3) : "";
    const bool bPrt = strTail == "prt";
    if (!bPrt && strTail != "prn")
        return Refuse(IDS_FORMAT_UNKNOWN);
    const std::size_t nHeaderSize = bPrt ? kPrtHeaderSize : kPrnHeaderSize;

    if (pReadBlock)
        setvbuf(source.get(), pReadBlock.get(), _IOFBF, kIoBlock);

    unsigned char aHeader[kPrtHeaderSize] = {};
    if (!ReadExactly(source.get(), aHeader, nHeaderSize))
        return Refuse(IDS_FORMAT_UNKNOWN);
    // Both kinds keep the fields at the offsets of the 48-byte header; the rest is copied as it is.
    PRNHEADER header = DecodePrnHeader(aHeader);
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
            nRaster > std::int64_t(stSource.st_size) - std::int64_t(nHeaderSize))
            return Refuse(IDS_SOURCE_TOO_SHORT);
    }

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

    auto output = CAtomicOutputFile::Create(ResolveOutputPath(strOutput), kIoBlock);
    if (!output)
        return Refuse(IDS_OUTPUT_FAILED, output.Error());

    header.nBytesPerLine = std::int32_t(2 * n);
    header.nWidthPixels = std::int32_t(2 * std::int64_t(header.nWidthPixels));
    header.nColors = 8;
    EncodePrnHeader(header, aHeader);
    if (Status s = (*output)->Write(aHeader, nHeaderSize); !s)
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
        if (!ReadExactly(source.get(), pInLine.get(), nIn)) {
            if (std::ferror(source.get()))
                return Refuse(IDS_READ_FAILED, std::strerror(errno));
            return Refuse(IDS_SOURCE_TOO_SHORT);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char* pPlane = pInLine.get() + k * nPlane;
            std::memcpy(pOutLine.get() + 2 * k * nPlane, pPlane, nPlane);
            std::memcpy(pOutLine.get() + 2 * (k + 4) * nPlane + nPlane, pPlane, nPlane);
        }
        if (Status s = (*output)->Write(pOutLine.get(), 4 * nIn); !s)
            return Refuse(IDS_OUTPUT_FAILED, s.Error());
        if (options.fnProgress)
            options.fnProgress(i + 1, nTotal);
    }
    if (Status s = (*output)->Commit(); !s)
        return Refuse(IDS_OUTPUT_FAILED, s.Error());
    return Status::Ok();
}

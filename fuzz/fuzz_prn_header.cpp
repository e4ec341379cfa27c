// The 48-byte job header as a sender or a file gives it: decoding, the checks and what is
// derived from an accepted header.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PrnHeader.h"
#include "SpoolLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize < kPrnHeaderSize)
        return 0;
    const PRNHEADER header = DecodePrnHeader(pData);
    unsigned char aBack[kPrnHeaderSize];
    EncodePrnHeader(header, aBack);
    if (std::memcmp(aBack, pData, kPrnHeaderSize) != 0)
        std::abort(); // the header must pass on untouched
    (void)HasPrnMark(header);
    const auto geometry = CheckPrnHeader(header);
    if (!geometry)
        return 0;
    if (geometry->nRowSize <= 0 || geometry->nRasterSize < 0 || geometry->nFileSize < geometry->nRasterSize)
        std::abort();
    (void)SpoolChunkSize(geometry->nRowSize, header.nYDpi);
    return 0;
}

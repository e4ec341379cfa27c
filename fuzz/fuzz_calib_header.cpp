// The converter's checks of a source header: the first byte picks ".prt" or ".prn", the next
// eight the source's size (not negative, as stat gives it), the rest is the header.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "CalibConverter.h"
#include "PrnHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize < 9)
        return 0;
    const bool bPrt = pData[0] & 1;
    std::int64_t nSourceSize = 0;
    std::memcpy(&nSourceSize, pData + 1, 8);
    nSourceSize &= INT64_MAX; // a file's size is never negative
    unsigned char aHeader[kPrtHeaderSize] = {};
    std::memcpy(aHeader, pData + 9, std::min(nSize - 9, bPrt ? kPrtHeaderSize : kPrnHeaderSize));
    (void)CheckCalibrationHeader(aHeader, bPrt, nSourceSize);
    return 0;
}

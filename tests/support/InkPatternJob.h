#pragma once
// The "inks" test pattern of vantrel-mkjob and the drop counts it must give: plane 0 has every
// bit set (its padding too, which fires nothing), plane 1 a checkerboard of single pixels
// (pixel x of line y inked when x + y is even), the other planes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DotCounts.h"
#include "PrnHeader.h"

namespace testsupport {

// Makes the job with vantrel-mkjob; "" when the tool failed.
inline std::string MakeInksJob(const std::string& strPath, int nXDpi, int nYDpi, int nWidth, int nLines,
                               int nColors) {
    const std::string strCommand = std::string("'") + VANTREL_BIN_DIR +
                                   "/vantrel-mkjob' --pattern inks --xdpi " + std::to_string(nXDpi) +
                                   " --ydpi " + std::to_string(nYDpi) + " --width " + std::to_string(nWidth) +
                                   " --lines " + std::to_string(nLines) + " --colors " +
                                   std::to_string(nColors) + " -o '" + strPath + "' >/dev/null";
    return std::system(strCommand.c_str()) == 0 ? strPath : std::string();
}

inline SDotCounts ExpectedInksCounts(const PRNHEADER& h) {
    SDotCounts counts = SDotCounts::ForHeader(h);
    const std::uint64_t nWidth = std::uint64_t(counts.nWidthPixels);
    for (std::int64_t y = 0; y < h.nLines; ++y) {
        const std::int64_t nBand = y / kDotBandLines;
        counts.At(nBand, 0) += nWidth;
        if (h.nColors > 1)
            counts.At(nBand, 1) += y % 2 == 0 ? (nWidth + 1) / 2 : nWidth / 2;
    }
    return counts;
}

} // namespace testsupport

#pragma once
// How many drops each colour plane of a job fires, by bands of 64 lines: what an ink estimate
// is made from. Counted where the raster's bytes pass anyway (the receiver, the preview pass);
// kept in a small text file per job so that a restart does not read the job again.
// Only pixels inside the header's width count: padding bits at the end of a plane line fire
// nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PrnHeader.h"
#include "Result.h"

inline constexpr int kDotBandLines = 64;

struct SDotCounts {
    int nPlanes = 0;
    std::int64_t nLines = 0;
    std::int64_t nWidthPixels = 0;
    std::vector<std::uint64_t> vecBands; // band-major: [band * nPlanes + plane]

    static std::int64_t BandsFor(std::int64_t nLines) { return (nLines + kDotBandLines - 1) / kDotBandLines; }
    // Zeroed counts for a job of this header's size.
    static SDotCounts ForHeader(const PRNHEADER& header);

    std::int64_t Bands() const { return BandsFor(nLines); }
    std::uint64_t& At(std::int64_t nBand, int nPlane) {
        return vecBands[std::size_t(nBand) * std::size_t(nPlanes) + std::size_t(nPlane)];
    }
    std::uint64_t At(std::int64_t nBand, int nPlane) const {
        return vecBands[std::size_t(nBand) * std::size_t(nPlanes) + std::size_t(nPlane)];
    }
    std::uint64_t Total(int nPlane) const;
    // Drops of a plane in lines [nFirst, nEnd): whole bands, and a share by lines of a band the
    // range cuts (a band's drops are taken as spread evenly over its lines).
    double InLines(int nPlane, std::int64_t nFirst, std::int64_t nEnd) const;
    // The same size and sums: counts of one job, whoever counted them.
    bool operator==(const SDotCounts&) const = default;
};

// Set bits of n bytes, with the widest instructions the processor has.
std::uint64_t CountSetBits(const std::uint8_t* p, std::size_t n);
// The same without vector instructions, to check the fast path against.
std::uint64_t CountSetBitsWithoutVectors(const std::uint8_t* p, std::size_t n);

// Counts a job's raster as it streams past, in pieces of any size split anywhere.
class CDotCounter {
public:
    explicit CDotCounter(const PRNHEADER& header);

    // Bytes beyond the raster's end are not counted.
    void Feed(const std::uint8_t* p, std::size_t n);
    bool IsComplete() const { return m_nLine >= m_counts.nLines; }
    const SDotCounts& Counts() const { return m_counts; }

private:
    void CountPart(const std::uint8_t* p, std::int64_t nFromByte, std::int64_t n);

    SDotCounts m_counts;
    std::int64_t m_nBytesPerLine;
    std::int64_t m_nFullBytes; // bytes of a plane line wholly inside the width
    std::uint8_t m_nLastMask;  // pixels inside the width of the byte after those
    std::int64_t m_nLine = 0;
    int m_nPlane = 0;
    std::int64_t m_nByteInPlane = 0;
};

// The counts file: "vantrel-dots 1", then "planes", "lines", "width" and one line of plane
// counts per band, then "end". Written atomically; a file that does not match its own sizes or
// lacks its end is refused.
std::string FormatDotCounts(const SDotCounts& counts);
Result<SDotCounts> ParseDotCounts(const std::string& strText);
Status WriteDotCountsFile(const std::string& strPath, const SDotCounts& counts);
Result<SDotCounts> ReadDotCountsFile(const std::string& strPath);

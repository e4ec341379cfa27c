#include "PreviewRenderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "BmpImage.h"
#include "ByteCounts.h"
#include "JobRasterReader.h"

namespace {

// Share of red, green and blue that an ink takes away at full coverage.
struct InkAbsorption {
    double dRed, dGreen, dBlue;
};
// K, C, M, Y, LC, LM: the light inks at lower strength.
constexpr InkAbsorption g_inks[6] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.4, 0, 0}, {0, 0.4, 0}};

// Small enough to stay in the core's cache between the copy from the page cache and the count.
constexpr std::size_t kReadBufferBytes = 512u << 10;

// The read size: whole rows, so that every line is counted whole and the rows of a read
// together; rows too long for that are read in pieces.
std::int64_t ReadSize(const CPreviewLayout& layout) {
    const std::int64_t nRows = std::int64_t(kReadBufferBytes) / layout.RowSize();
    if (nRows >= 1)
        return nRows * layout.RowSize();
    return layout.RowSize() <= std::int64_t(4 * kReadBufferBytes) ? layout.RowSize()
                                                                  : std::int64_t(kReadBufferBytes);
}
constexpr std::int64_t kMinBytesPerThread = 32ll << 20; // below this a thread costs more than it saves
constexpr int kMaxThreads = 64;

constexpr std::uint8_t g_popcount8[256] = {
#define Q_B2(n) n, n + 1, n + 1, n + 2
#define Q_B4(n) Q_B2(n), Q_B2(n + 1), Q_B2(n + 1), Q_B2(n + 2)
#define Q_B6(n) Q_B4(n), Q_B4(n + 1), Q_B4(n + 1), Q_B4(n + 2)
    Q_B6(0), Q_B6(1), Q_B6(1), Q_B6(2)
#undef Q_B6
#undef Q_B4
#undef Q_B2
};

// Set bits among pixels [a, e) of p (a < e), pixel x in byte x / 8, most significant bit first.
inline std::uint64_t CountBits(const std::uint8_t* p, std::int64_t a, std::int64_t e) {
    const std::int64_t b0 = a >> 3;
    const std::int64_t b1 = (e - 1) >> 3;
    // For pixels [3, 13) the first byte is masked with 0x1F (pixels 3 to 7) and the last with 0xF8
    // (pixels 8 to 12), which together cover the ten pixels.
    const unsigned nFirstMask = 0xFFu >> (a & 7);
    const unsigned nLastMask = (0xFFu << (7 - ((e - 1) & 7))) & 0xFFu;
    // When both ends fall in one byte, both masks must apply to it at once; two separate counts
    // would count some bits twice.
    if (b0 == b1)
        return g_popcount8[p[b0] & nFirstMask & nLastMask];
    std::uint64_t n = g_popcount8[p[b0] & nFirstMask] + g_popcount8[p[b1] & nLastMask];
    std::int64_t i = b0 + 1;
    // Counts the whole bytes strictly between the two ends. The memcpy allows an unaligned
    // address, and the byte order of the word does not matter to a bit count.
    for (; i + 8 <= b1; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        n += unsigned(std::popcount(w));
    }
    for (; i < b1; ++i)
        n += g_popcount8[p[i]];
    return n;
}

// The word table costs 32 bytes per 8 bytes of a plane line; wider lines take the byte path.
constexpr std::int64_t kMaxWordSpans = 1 << 17;

// Not under ThreadSanitizer: the clones' resolver runs while the library is being relocated,
// before the sanitizer's runtime is up, and the instrumented resolver crashes there.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones)
#define QUORRA_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif
#endif
#ifndef QUORRA_POPCNT_CLONES
#define QUORRA_POPCNT_CLONES
#endif

// Puts the first byte, and so pixel 0, at the most significant end on either byte order. n is at
// most 8; with fewer bytes the low end stays zero, so a single byte 0x80 gives only the top bit.
inline std::uint64_t LoadBigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, n);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

// One whole plane line through the word table: three masked popcounts per 8 bytes.
QUORRA_POPCNT_CLONES
void CountLineWords(const std::uint8_t* p, std::int64_t nBytes, const CPreviewLayout::WordSpan* pSpans,
                    std::uint64_t* pCounts) {
    const std::int64_t nFull = nBytes / 8;
    for (std::int64_t w = 0; w < nFull; ++w) {
        const std::uint64_t v = LoadBigEndian(p + 8 * w, 8);
        // All three counters are updated without a test: a column that the word does not reach has
        // a zero mask and gains nothing.
        const auto& span = pSpans[w];
        pCounts[span.nColumn] += unsigned(std::popcount(v & span.nMask[0]));
        pCounts[span.nColumn + 1] += unsigned(std::popcount(v & span.nMask[1]));
        pCounts[span.nColumn + 2] += unsigned(std::popcount(v & span.nMask[2]));
    }
    // A line whose length is not a multiple of 8 ends in a short word. Only its own bytes are
    // loaded, so nothing is read past the end of p.
    if (const std::int64_t nRest = nBytes - 8 * nFull; nRest > 0) {
        const std::uint64_t v = LoadBigEndian(p + 8 * nFull, std::size_t(nRest));
        const auto& span = pSpans[nFull];
        pCounts[span.nColumn] += unsigned(std::popcount(v & span.nMask[0]));
        pCounts[span.nColumn + 1] += unsigned(std::popcount(v & span.nMask[1]));
        pCounts[span.nColumn + 2] += unsigned(std::popcount(v & span.nMask[2]));
    }
}

// Bits of pixels [r0, r1) of a word, pixel 0 in the most significant bit.
std::uint64_t PixelMask(std::int64_t r0, std::int64_t r1) {
    // An empty or reversed range is normal here: Make passes one when a column begins after the
    // end of the word.
    if (r0 >= r1)
        return 0;
    // A shift by 64 is undefined, so the full word is a case of its own. For [4, 8) the four ones
    // are moved up by 56 and give 0x0F in the top byte. Since r1 is at least 1 here, that second
    // shift stays below 64.
    const std::uint64_t nOnes = r1 - r0 == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << (r1 - r0)) - 1;
    return nOnes << (64 - r1);
}

// Bits of pixels [r0, r1) of a byte (0 <= r0 < r1 <= 8), pixel 0 in the most significant bit.
std::uint8_t BytePixelMask(std::int64_t r0, std::int64_t r1) {
    return std::uint8_t((0xFFu >> r0) & (0xFFu << (8 - r1)));
}

// Seven planes must stay refused: EmitRow treats every count but 8 as one ink per plane, and
// g_inks has six entries.
bool IsSupportedColorCount(int nColors) {
    return (nColors >= 1 && nColors <= 6) || nColors == 8;
}

// Uses the errno of the call that failed, so call it before anything else that may change errno.
std::string ErrnoText(const std::string& strWhat) {
    return strWhat + ": " + std::strerror(errno);
}

} // namespace

Result<CPreviewLayout> CPreviewLayout::Make(const PRNHEADER& header, int nMaxPixels) {
    using R = Result<CPreviewLayout>;
    auto geometry = CheckPrnHeader(header);
    if (!geometry)
        return R::Fail(geometry.Error());
    if (!IsSupportedColorCount(header.nColors))
        return R::Fail("a job of " + std::to_string(header.nColors) +
                       " colour planes cannot be previewed (1 to 6 or 8 planes are known)");
    if (nMaxPixels < 1)
        return R::Fail("the longest side must be at least one pixel");

    CPreviewLayout layout;
    layout.m_nColors = header.nColors;
    layout.m_nWidthPixels = header.nWidthPixels;
    layout.m_nBytesPerLine = header.nBytesPerLine;
    layout.m_nLines = header.nLines;
    layout.m_nInkedWidth =
        std::min<std::int64_t>(header.nWidthPixels, std::int64_t(header.nBytesPerLine) * 8);

    // Pixels per inch of the picture: the longest side fits, and no side gets more pixels
    // than the job has, so the aspect stays the physical one (720 x 1440 dpi is not squashed).
    const double dWidthIn = double(header.nWidthPixels) / header.nXDpi;
    const double dHeightIn = double(header.nLines) / header.nYDpi;
    double dScale = nMaxPixels / std::max(dWidthIn, dHeightIn);
    dScale = std::min({dScale, double(header.nXDpi), double(header.nYDpi)});
    const auto Side = [&](double dInches, std::int64_t nSource) {
        const double d = std::floor(dInches * dScale + 0.5);
        return int(std::clamp<double>(d, 1.0, double(std::min<std::int64_t>(nMaxPixels, nSource))));
    };
    layout.m_nOutWidth = Side(dWidthIn, header.nWidthPixels);
    layout.m_nOutHeight = Side(dHeightIn, header.nLines);

    layout.m_vecColumnStart.resize(std::size_t(layout.m_nOutWidth) + 1);
    for (std::int64_t b = 0; b <= layout.m_nOutWidth; ++b)
        layout.m_vecColumnStart[std::size_t(b)] =
            (b * layout.m_nWidthPixels + layout.m_nOutWidth - 1) / layout.m_nOutWidth;

    const std::int64_t nWords = (layout.m_nBytesPerLine + 7) / 8;
    if (layout.m_nWidthPixels / layout.m_nOutWidth >= 32 && nWords <= kMaxWordSpans) {
        layout.m_vecWordSpans.resize(std::size_t(nWords));
        for (std::int64_t w = 0; w < nWords; ++w) {
            WordSpan& span = layout.m_vecWordSpans[std::size_t(w)];
            span = {{0, 0, 0}, 0};
            const std::int64_t x0 = 64 * w;
            const std::int64_t x1 = std::min(x0 + 64, layout.m_nInkedWidth);
            if (x0 >= x1)
                continue;
            const std::int64_t nColumn = layout.ColumnOfPixel(x0);
            span.nColumn = std::uint32_t(nColumn);
            for (std::int64_t k = 0; k < 3 && nColumn + k < layout.m_nOutWidth; ++k) {
                const std::int64_t a = std::max(layout.ColumnStart(nColumn + k), x0);
                const std::int64_t e = std::min(layout.ColumnStart(nColumn + k + 1), x1);
                span.nMask[k] = PixelMask(a - x0, e - x0);
            }
        }
        // Blocks of 32 pixels and more: a byte's pixels are of one column or of two neighbours.
        const std::int64_t nBytes = layout.m_nBytesPerLine;
        layout.m_vecByteMaskA.assign(std::size_t(nBytes), 0);
        layout.m_vecByteMaskB.assign(std::size_t(nBytes), 0);
        for (std::int64_t i = 0; i < nBytes; ++i) {
            const std::int64_t x0 = 8 * i;
            const std::int64_t x1 = std::min(x0 + 8, layout.m_nInkedWidth);
            if (x0 >= x1)
                break;
            const std::int64_t eA = std::min(layout.ColumnStart(layout.ColumnOfPixel(x0) + 1), x1);
            layout.m_vecByteMaskA[std::size_t(i)] = BytePixelMask(0, eA - x0);
            if (eA < x1)
                layout.m_vecByteMaskB[std::size_t(i)] = BytePixelMask(eA - x0, x1 - x0);
        }
        layout.m_vecFirstByte.resize(std::size_t(layout.m_nOutWidth) + 1);
        for (std::int64_t b = 0; b <= layout.m_nOutWidth; ++b)
            layout.m_vecFirstByte[std::size_t(b)] = std::min(nBytes, (layout.ColumnStart(b) + 7) / 8);
    }
    return R(std::move(layout));
}

CCoverageAccumulator::CCoverageAccumulator(const CPreviewLayout& layout, int nFirstRow, int nEndRow,
                                           RowSink fnSink, ECounting eCounting)
    : m_layout(layout), m_fnSink(std::move(fnSink)), m_nLine(layout.FirstLine(nFirstRow)),
      m_nEndLine(layout.FirstLine(nEndRow)), m_nOutRow(nFirstRow),
      m_nOutRowEnd(layout.FirstLine(nFirstRow + 1)),
      m_vecCounts(std::size_t(layout.Colors()) * layout.CounterStride(), 0),
      m_vecBgr(std::size_t(layout.OutWidth()) * 3, 0), m_nFirstBand(m_nLine / kDotBandLines),
      m_vecRowTaken(std::size_t(layout.Colors()), 0) {
    if (eCounting == ECounting::Fastest && layout.ByteMaskA() && HasVectorByteCounts()) {
        m_vecByteCounts.assign(2 * std::size_t(layout.Colors()) * std::size_t(layout.BytesPerLine()), 0);
        m_vecUncounted.assign(std::size_t(layout.Colors()), 0);
    }
    if (m_nEndLine > m_nLine)
        m_vecBandDots.assign(std::size_t((m_nEndLine - 1) / kDotBandLines - m_nFirstBand + 1) *
                                 std::size_t(layout.Colors()),
                             0);
}

// Dots counted since the last band or row end are still in the column counters, so the sum is
// whole only once IsComplete() holds. It adds to what is there: a second call would count the
// range twice.
void CCoverageAccumulator::AddDotsTo(SDotCounts& counts) const {
    const int nPlanes = m_layout.Colors();
    for (std::size_t i = 0; i < m_vecBandDots.size(); ++i)
        counts.At(m_nFirstBand + std::int64_t(i / std::size_t(nPlanes)), int(i % std::size_t(nPlanes))) +=
            m_vecBandDots[i];
}

// The column counters hold the drops of the output row so far; what they gained since the
// last band end or row start belongs to the band of the line just ended.
void CCoverageAccumulator::TakeBandDots() {
    const std::size_t nBand = std::size_t((m_nLine - 1) / kDotBandLines - m_nFirstBand);
    const int nPlanes = m_layout.Colors();
    for (int k = 0; k < nPlanes; ++k) {
        const std::uint64_t* pCounts = m_vecCounts.data() + std::size_t(k) * m_layout.CounterStride();
        // The drops still in the byte counters belong to the band as well.
        std::uint64_t nSum = CountsBytes() ? m_vecUncounted[std::size_t(k)] : 0;
        for (int b = 0; b < m_layout.OutWidth(); ++b)
            nSum += pCounts[b];
        m_vecBandDots[nBand * std::size_t(nPlanes) + std::size_t(k)] += nSum - m_vecRowTaken[std::size_t(k)];
        m_vecRowTaken[std::size_t(k)] = nSum;
    }
}

Status CCoverageAccumulator::Feed(const std::uint8_t* p, std::size_t n) {
    const std::int64_t nBytesPerLine = m_layout.BytesPerLine();
    while (n > 0) {
        if (IsComplete())
            return Status::Fail("more raster bytes than the lines hold");
        if (CountsBytes() && m_nPlane == 0 && m_nByteInPlane == 0 && std::int64_t(n) >= m_layout.RowSize()) {
            const std::int64_t nRows = CountWholeRows(p, n);
            p += nRows * m_layout.RowSize();
            n -= std::size_t(nRows * m_layout.RowSize());
            continue;
        }
        std::int64_t nTake;
        if (m_nByteInPlane == 0 && std::int64_t(n) >= nBytesPerLine && m_layout.WordSpans()) {
            nTake = nBytesPerLine;
            CountWholeLine(m_nPlane, p);
        } else {
            nTake = std::min<std::int64_t>(std::int64_t(n), nBytesPerLine - m_nByteInPlane);
            CountSegment(m_nPlane, m_nByteInPlane, p, nTake);
        }
        p += nTake;
        n -= std::size_t(nTake);
        m_nByteInPlane += nTake;
        if (m_nByteInPlane == nBytesPerLine) {
            m_nByteInPlane = 0;
            if (++m_nPlane == m_layout.Colors()) {
                m_nPlane = 0;
                EndLine();
            }
        }
    }
    return Status::Ok();
}

// p holds bytes [nByteOffset, nByteOffset + n) of one plane line.
void CCoverageAccumulator::CountSegment(int nPlane, std::int64_t nByteOffset, const std::uint8_t* p,
                                        std::int64_t n) {
    // Bytes 5 to 9 of a plane line are pixels 40 to 79. The end is cut at the inked width, so
    // padding bits are not counted as ink.
    const std::int64_t x0 = nByteOffset * 8;
    const std::int64_t x1 = std::min((nByteOffset + n) * 8, m_layout.InkedWidth());
    if (x0 >= x1)
        return;
    std::uint64_t* pCounts = m_vecCounts.data() + std::size_t(nPlane) * m_layout.CounterStride();
    const std::int64_t nOutWidth = m_layout.OutWidth();
    // Starts at the column of the piece's first pixel and leaves once a column begins past its
    // end, so a short piece does not walk the whole row.
    for (std::int64_t b = m_layout.ColumnOfPixel(x0); b < nOutWidth; ++b) {
        const std::int64_t a = std::max(m_layout.ColumnStart(b), x0);
        if (a >= x1)
            break;
        const std::int64_t e = std::min(m_layout.ColumnStart(b + 1), x1);
        // p starts at pixel x0, so the positions are made relative to it; x0 is a multiple of 8,
        // which keeps the bits aligned.
        pCounts[b] += CountBits(p, a - x0, e - x0);
    }
}

// Whole rows (all planes of a line) from p, as many as n holds up to the next point where the
// columns must be current (a row or band end, or full byte counters); returns how many.
std::int64_t CCoverageAccumulator::CountWholeRows(const std::uint8_t* p, std::size_t n) {
    const std::int64_t nRows =
        std::min({std::int64_t(n) / m_layout.RowSize(), m_nEndLine - m_nLine, m_nOutRowEnd - m_nLine,
                  kDotBandLines - m_nLine % kDotBandLines, std::int64_t(kMaxByteCountBatch),
                  std::int64_t(kMaxByteCountLines - m_nByteCountLines)});
    const std::size_t nBytes = std::size_t(m_layout.BytesPerLine());
    for (int k = 0; k < m_layout.Colors(); ++k) {
        std::uint16_t* pA = m_vecByteCounts.data() + 2 * std::size_t(k) * nBytes;
        m_vecUncounted[std::size_t(k)] +=
            AddByteCounts(p + std::size_t(k) * nBytes, std::size_t(m_layout.RowSize()), int(nRows), nBytes,
                          m_layout.ByteMaskA(), m_layout.ByteMaskB(), pA, pA + nBytes);
    }
    for (std::int64_t r = 0; r < nRows; ++r)
        EndLine();
    return nRows;
}

void CCoverageAccumulator::CountWholeLine(int nPlane, const std::uint8_t* p) {
    if (CountsBytes()) {
        const std::size_t nBytes = std::size_t(m_layout.BytesPerLine());
        std::uint16_t* pA = m_vecByteCounts.data() + 2 * std::size_t(nPlane) * nBytes;
        m_vecUncounted[std::size_t(nPlane)] +=
            AddByteCounts(p, nBytes, 1, nBytes, m_layout.ByteMaskA(), m_layout.ByteMaskB(), pA, pA + nBytes);
        return;
    }
    CountLineWords(p, m_layout.BytesPerLine(), m_layout.WordSpans(),
                   m_vecCounts.data() + std::size_t(nPlane) * m_layout.CounterStride());
}

// Each column takes the A counts of its bytes; the next one the B count of its last byte, the
// only one that can reach into it.
void CCoverageAccumulator::AddByteCountsToColumns() {
    const std::size_t nBytes = std::size_t(m_layout.BytesPerLine());
    for (int k = 0; k < m_layout.Colors(); ++k) {
        std::uint16_t* pA = m_vecByteCounts.data() + 2 * std::size_t(k) * nBytes;
        const std::uint16_t* pB = pA + nBytes;
        std::uint64_t* pCounts = m_vecCounts.data() + std::size_t(k) * m_layout.CounterStride();
        for (int b = 0; b < m_layout.OutWidth(); ++b) {
            const std::int64_t nEnd = m_layout.FirstByteOf(b + 1);
            std::uint64_t nA = 0;
            for (std::int64_t i = m_layout.FirstByteOf(b); i < nEnd; ++i)
                nA += pA[i];
            pCounts[b] += nA;
            if (nEnd > m_layout.FirstByteOf(b))
                pCounts[b + 1] += pB[nEnd - 1];
        }
        std::fill(pA, pA + 2 * nBytes, std::uint16_t(0));
    }
    std::fill(m_vecUncounted.begin(), m_vecUncounted.end(), 0);
    m_nByteCountLines = 0;
}

void CCoverageAccumulator::EndLine() {
    const bool bRowEnd = ++m_nLine == m_nOutRowEnd;
    const bool bBandEnd = m_nLine % kDotBandLines == 0;
    if (CountsBytes() && (++m_nByteCountLines == kMaxByteCountLines || bRowEnd))
        AddByteCountsToColumns();
    if (bRowEnd || bBandEnd)
        TakeBandDots();
    if (bRowEnd) {
        EmitRow();
        ++m_nOutRow;
        m_nOutRowEnd = m_layout.FirstLine(m_nOutRow + 1);
        std::fill(m_vecCounts.begin(), m_vecCounts.end(), 0);
        std::fill(m_vecRowTaken.begin(), m_vecRowTaken.end(), 0);
    }
}

void CCoverageAccumulator::EmitRow() {
    const std::int64_t nOutWidth = m_layout.OutWidth();
    const std::int64_t nRowLines = m_nOutRowEnd - m_layout.FirstLine(m_nOutRow);
    // Eight planes are K C M Y twice: each ink is the mean of its two planes.
    const int nInks = m_layout.Colors() == 8 ? 4 : m_layout.Colors();
    const int nPlanesPerInk = m_layout.Colors() == 8 ? 2 : 1;
    // Rounded half away from zero, as lround does, without its call: the fraction is exact.
    const auto Channel = [](double d) {
        const double dValue = 255.0 * std::clamp(d, 0.0, 1.0);
        const int nWhole = int(dValue);
        return std::uint8_t(nWhole + (dValue - nWhole >= 0.5 ? 1 : 0));
    };
    for (std::int64_t b = 0; b < nOutWidth; ++b) {
        const double dPixels =
            double(m_layout.ColumnStart(b + 1) - m_layout.ColumnStart(b)) * double(nRowLines) * nPlanesPerInk;
        double dRed = 1, dGreen = 1, dBlue = 1;
        for (int k = 0; k < nInks; ++k) {
            std::uint64_t nSet = 0;
            for (int j = 0; j < nPlanesPerInk; ++j)
                nSet += m_vecCounts[std::size_t(k + 4 * j) * m_layout.CounterStride() + std::size_t(b)];
            if (nSet == 0)
                continue;
            const double dCover = double(nSet) / dPixels;
            dRed *= 1 - dCover * g_inks[k].dRed;
            dGreen *= 1 - dCover * g_inks[k].dGreen;
            dBlue *= 1 - dCover * g_inks[k].dBlue;
        }
        m_vecBgr[std::size_t(b) * 3] = Channel(dBlue);
        m_vecBgr[std::size_t(b) * 3 + 1] = Channel(dGreen);
        m_vecBgr[std::size_t(b) * 3 + 2] = Channel(dRed);
    }
    m_fnSink(m_nOutRow, m_vecBgr.data());
}

namespace {

// A spool job: one pass in order through the chunks, waiting for those still arriving.
Status RenderSequential(CJobRasterReader& reader, const CPreviewLayout& layout, CBmpImage& image,
                        SDotCounts& dots, const PreviewOptions& options) {
    CCoverageAccumulator accumulator(layout, 0, layout.OutHeight(),
                                     [&](int nRow, const std::uint8_t* pBgr) { image.SetRow(nRow, pBgr); });
    const double dTotal = double(reader.Geometry().nRasterSize);
    std::vector<std::uint8_t> buffer(
        std::size_t(std::min<std::int64_t>(ReadSize(layout), reader.Geometry().nRasterSize)));
    for (;;) {
        const auto outcome = reader.Read(buffer.data(), buffer.size());
        if (Status fed = accumulator.Feed(buffer.data(), outcome.nBytes); !fed)
            return fed;
        using S = CJobRasterReader::ReadState;
        if (outcome.state == S::End)
            break;
        if (outcome.state == S::Stopped)
            return Status::Fail("stopped");
        if (outcome.state != S::Data)
            return Status::Fail(outcome.strError.empty() ? std::string("the job could not be read")
                                                         : outcome.strError);
        if (options.fnProgress && !options.fnProgress(double(reader.Position()) / dTotal))
            return Status::Fail("stopped");
    }
    if (!accumulator.IsComplete())
        return Status::Fail("the job ended early");
    accumulator.AddDotsTo(dots);
    return Status::Ok();
}

int ChooseThreadCount(const PreviewOptions& options, const CPreviewLayout& layout, std::int64_t nRasterSize) {
    int nThreads = options.nThreads;
    if (nThreads <= 0) {
        // The cores this process may run on (a pinned one has fewer than the machine): more
        // threads than that only take turns and push each other's lines out of the caches.
        cpu_set_t set;
        CPU_ZERO(&set);
        nThreads = ::sched_getaffinity(0, sizeof set, &set) == 0
                       ? CPU_COUNT(&set)
                       : int(std::max(1u, std::thread::hardware_concurrency()));
        nThreads = int(
            std::min<std::int64_t>(nThreads, std::max<std::int64_t>(1, nRasterSize / kMinBytesPerThread)));
    }
    return std::clamp(nThreads, 1, std::min(kMaxThreads, layout.OutHeight()));
}

// A plain job file, or a spool job whose chunks are all complete: the output rows are split
// among threads, each reading its own lines at their offsets into its own buffer. The counts
// are exact integers, so the split does not show.
Status RenderParallel(const CRasterFileSet& files, const std::string& strJobPath,
                      const CPreviewLayout& layout, std::int64_t nRasterSize, CBmpImage& image,
                      SDotCounts& dots, const PreviewOptions& options) {
    const int nThreads = ChooseThreadCount(options, layout, nRasterSize);
    std::atomic<std::int64_t> nBytesDone{0};
    std::atomic<bool> bStop{false};
    std::mutex mutex;
    std::condition_variable cvDone;
    int nRunning = 0;
    std::string strError;
    const auto Fail = [&](std::string strWhy) {
        std::lock_guard lock(mutex);
        if (strError.empty())
            strError = std::move(strWhy);
        bStop = true;
    };

    const auto Work = [&](int nFirstRow, int nEndRow) {
        CCoverageAccumulator accumulator(layout, nFirstRow, nEndRow, [&](int nRow, const std::uint8_t* pBgr) {
            image.SetRow(nRow, pBgr);
        });
        std::int64_t nOffset = layout.FirstLine(nFirstRow) * layout.RowSize();
        std::int64_t nLeft = (layout.FirstLine(nEndRow) - layout.FirstLine(nFirstRow)) * layout.RowSize();
        std::vector<std::uint8_t> buffer(std::size_t(std::min<std::int64_t>(ReadSize(layout), nLeft)));
        while (nLeft > 0 && !bStop) {
            // The buffer is filled across a chunk's end, so that it keeps ending on a row's end
            // and every row after it is counted the fast way.
            const std::size_t nWant = std::size_t(std::min<std::int64_t>(nLeft, std::int64_t(buffer.size())));
            std::size_t nHave = 0;
            while (nHave < nWant) {
                const std::int64_t nGot =
                    files.ReadAt(nOffset + std::int64_t(nHave), buffer.data() + nHave, nWant - nHave);
                if (nGot < 0)
                    return Fail(ErrnoText("cannot read " + strJobPath));
                if (nGot == 0)
                    return Fail(strJobPath + " ended early: it was cut while being read");
                nHave += std::size_t(nGot);
            }
            if (Status fed = accumulator.Feed(buffer.data(), nHave); !fed)
                return Fail(fed.Error());
            nOffset += std::int64_t(nHave);
            nLeft -= std::int64_t(nHave);
            nBytesDone += std::int64_t(nHave);
        }
        if (nLeft == 0) {
            std::lock_guard lock(mutex);
            accumulator.AddDotsTo(dots);
        }
    };

    std::vector<std::thread> vecThreads;
    vecThreads.reserve(std::size_t(nThreads));
    for (int t = 0; t < nThreads; ++t) {
        const int nFirst = int(std::int64_t(t) * layout.OutHeight() / nThreads);
        const int nEnd = int(std::int64_t(t + 1) * layout.OutHeight() / nThreads);
        try {
            {
                std::lock_guard lock(mutex);
                ++nRunning;
            }
            vecThreads.emplace_back([&, nFirst, nEnd] {
                Work(nFirst, nEnd);
                std::lock_guard lock(mutex);
                --nRunning;
                cvDone.notify_all();
            });
        } catch (const std::system_error&) {
            {
                std::lock_guard lock(mutex);
                --nRunning;
            }
            Fail("cannot start a reading thread");
            break;
        }
    }

    // Progress is reported from the calling thread, so the caller's callback needs no lock.
    std::unique_lock lock(mutex);
    while (nRunning > 0) {
        cvDone.wait_for(lock, std::chrono::milliseconds(100));
        if (nRunning == 0 || !options.fnProgress || bStop)
            continue;
        lock.unlock();
        const bool bGoOn = options.fnProgress(double(nBytesDone.load()) / double(nRasterSize));
        lock.lock();
        if (!bGoOn && strError.empty()) {
            strError = "stopped";
            bStop = true;
        }
    }
    lock.unlock();
    for (auto& thread : vecThreads)
        thread.join();
    if (!strError.empty())
        return Status::Fail(strError);
    return Status::Ok();
}

} // namespace

Status RenderJobPreview(const std::string& strJobPath, const std::string& strBmpPath,
                        const PreviewOptions& options) {
    if (strBmpPath.empty())
        return Status::Fail("no bitmap path given");
    CJobRasterReader* pReader = nullptr;
    CJobRasterReader::Options readerOptions;
    readerOptions.fnShouldStop = [&] {
        return options.fnProgress &&
               !options.fnProgress(double(pReader->Position()) / double(pReader->Geometry().nRasterSize));
    };
    auto opened = CJobRasterReader::Open(strJobPath, readerOptions);
    if (!opened)
        return Status::Fail(opened.Error());
    pReader = opened->get();

    auto layout = CPreviewLayout::Make(pReader->Header(), options.nMaxPixels);
    if (!layout)
        return Status::Fail(strJobPath + ": " + layout.Error());
    CBmpImage image(layout->OutWidth(), layout->OutHeight());
    SDotCounts dots = SDotCounts::ForHeader(pReader->Header());

    // Every network job comes as a spool folder; once all its chunks are there it is read like
    // a plain file. One still arriving is read in order, waiting for each chunk.
    std::unique_ptr<CRasterFileSet> files = CRasterFileSet::OpenComplete(strJobPath, *pReader);
    // For a spool job a null result leads to reading in order; a plain file has no such second
    // way, so there it is an error.
    if (!files && !pReader->IsSpoolJob())
        return Status::Fail(ErrnoText("cannot open " + strJobPath));
    Status rendered = Status::Ok();
    if (!files) {
        rendered = RenderSequential(*pReader, *layout, image, dots, options);
        // A stop is recognised by this exact text, so it has to match the one in RenderSequential.
        // It is passed on without the path, as RenderParallel does.
        if (!rendered && rendered.Error() != "stopped")
            return Status::Fail(strJobPath + ": " + rendered.Error());
    } else {
        // Copied first, because the next line frees the reader; pReader must not be used after
        // that.
        const std::int64_t nRasterSize = pReader->Geometry().nRasterSize;
        opened->reset();
        rendered = RenderParallel(*files, strJobPath, *layout, nRasterSize, image, dots, options);
    }
    if (!rendered)
        return rendered;
    // A stop asked for at the very end still leaves the old file alone.
    if (options.fnProgress && !options.fnProgress(1.0))
        return Status::Fail("stopped");
    // Reached only with a complete picture, so every earlier failure or stop leaves the file at
    // strBmpPath as it was.
    if (Status saved = image.Save(strBmpPath); !saved)
        return saved;
    // Filled last: on any failure, a failed save included, the caller's counts stay unchanged.
    if (options.pDots)
        *options.pDots = std::move(dots);
    return Status::Ok();
}
